// The 64-bit Windows program's walk along the callers against routines
// whose prologues are written out here with their unwind data: one that
// allocates more of its frame after it has set rbp, so that only the steps
// before rbp was set may be undone from it; one with a step the walk
// cannot undo; and an address that no routine's record holds. Each routine
// notes, at its entry, where it returns to and its caller's rbp, which the
// walk must find again from inside it.
#include <gtest/gtest.h>

#include "machine/machine.h"

using namespace sign;

extern "C" {

// What a routine saw at its entry, and what the walk found from inside it.
const void* enteredFrom;
const CallFrame* callerFrame;
CallReturn found;

// Each routine calls the probe with its own rbp and its own address.
using Probe = void (*)(const CallFrame* frame, const void* codeAddress);
void allocatesAfterSettingRbp(Probe probe);
void pushesAMachineFrame(Probe probe);
}

namespace {

void walkFromHere(const CallFrame* frame, const void* codeAddress) {
  found = returnOf(frame, codeAddress);
}

// Its frame: rbp and rbx pushed, 40 bytes allocated, rbp set 32 bytes into
// them, then 64 bytes more. Undoing the last allocation from rbp too would
// take the return address from 64 bytes too far up.
asm(R"(
  .text
  .globl allocatesAfterSettingRbp
  .def allocatesAfterSettingRbp; .scl 2; .type 32; .endef
  .seh_proc allocatesAfterSettingRbp
allocatesAfterSettingRbp:
  movq (%rsp), %rax
  movq %rax, enteredFrom(%rip)
  movq %rbp, callerFrame(%rip)
  pushq %rbp
  .seh_pushreg %rbp
  pushq %rbx
  .seh_pushreg %rbx
  subq $40, %rsp
  .seh_stackalloc 40
  leaq 32(%rsp), %rbp
  .seh_setframe %rbp, 32
  subq $64, %rsp
  .seh_stackalloc 64
  .seh_endprologue
  movq %rcx, %rax
  movq %rbp, %rcx
  leaq allocatesAfterSettingRbp(%rip), %rdx
  callq *%rax
  leaq 8(%rbp), %rsp
  popq %rbx
  popq %rbp
  retq
  .seh_endproc
)");

// A routine entered as an interrupt handler is, with a frame of the
// processor's own below its pushes: no walk can read that.
asm(R"(
  .text
  .globl pushesAMachineFrame
  .def pushesAMachineFrame; .scl 2; .type 32; .endef
  .seh_proc pushesAMachineFrame
pushesAMachineFrame:
  .seh_pushframe
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  subq $32, %rsp
  .seh_stackalloc 32
  .seh_endprologue
  movq %rcx, %rax
  movq %rbp, %rcx
  leaq pushesAMachineFrame(%rip), %rdx
  callq *%rax
  movq %rbp, %rsp
  popq %rbp
  retq
  .seh_endproc
)");

TEST(Unwind, OnlyTheStepsBeforeRbpWasSetAreUndone) {
  found = {};
  allocatesAfterSettingRbp(walkFromHere);
  EXPECT_EQ(found.returnAddress, enteredFrom);
  EXPECT_EQ(found.caller, callerFrame);
  EXPECT_NE(found.returnAddress, nullptr);
}

TEST(Unwind, AStepTheWalkCannotUndoEndsIt) {
  found = {&found, callerFrame};
  pushesAMachineFrame(walkFromHere);
  EXPECT_EQ(found.returnAddress, nullptr);
  EXPECT_EQ(found.caller, nullptr);
}

TEST(Unwind, AnAddressOfNoRoutineEndsIt) {
  const CallReturn none = returnOf(currentFrame(), &found);
  EXPECT_EQ(none.returnAddress, nullptr);
  EXPECT_EQ(none.caller, nullptr);
}

} // namespace
