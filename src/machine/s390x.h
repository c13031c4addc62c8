// IBM Z (s390x), as the program uses it: the frame record, the
// relocations, the system call and the entries. The frame-pointer chain
// is the back chain, which the code keeps only when compiled with
// -mbackchain.
#pragma once

#include <cstdint>

// The trap, which IBM Z has no instruction of its own for: a jump into its
// own second half-word, 0x0001, whose operation code 0 is no instruction,
// so that the processor stops there with an operation exception (SIGILL).
#define S390X_TRAP "j .+2"

namespace sign {

// The frame address is the stack pointer at the routine's entry, the
// caller's frame, which holds the back chain to its own frame address
// first and the return address the routine saved in its register save
// area, 112 bytes in.
struct FrameRecord {
  const CallFrame* caller;
  const void* savedRegisters[13];
  const void* returnAddress;
};
constexpr intptr_t frameRecordOffset = 0;
constexpr bool callFrameInBackChain = false;

constexpr uint32_t relativeRelocation = 12; // R_390_RELATIVE
constexpr bool relocationsCarryAddend = true;

// The number in r1, the arguments in r2 to r5, the result in r2.
[[gnu::always_inline]] inline intptr_t systemCall(intptr_t number, intptr_t first = 0,
                                                  intptr_t second = 0, intptr_t third = 0,
                                                  intptr_t fourth = 0) {
  register intptr_t numberRegister asm("r1") = number;
  register intptr_t firstAndResult asm("r2") = first;
  register intptr_t secondRegister asm("r3") = second;
  register intptr_t thirdRegister asm("r4") = third;
  register intptr_t fourthRegister asm("r5") = fourth;
  asm volatile("svc 0"
               : "+r"(firstAndResult)
               : "r"(numberRegister), "r"(secondRegister), "r"(thirdRegister), "r"(fourthRegister)
               : "memory");
  return firstAndResult;
}

// The routine is given a frame of its own whose back chain is null: its
// register save area takes the return address into this call.
[[gnu::always_inline, gnu::artificial]] inline void callWithNoCaller(void (*routine)()) {
  asm volatile("aghi %%r15, -160\n\t"
               "xc 0(8,%%r15), 0(%%r15)\n\t"
               "basr %%r14, %0\n\t" S390X_TRAP
               :
               : "a"(routine)
               : "r14", "memory");
}

} // namespace sign

// Start-up gets the frame it saves its registers in, with a null back
// chain.
#define PROCESS_ENTRY_ASSEMBLY                                                                     \
  ".globl _start\n"                                                                                \
  ".type _start, @function\n"                                                                      \
  "_start:\n"                                                                                      \
  "  .cfi_startproc\n"                                                                             \
  "  .cfi_undefined %r14\n"                                                                        \
  "  aghi %r15, -160\n"                                                                            \
  "  xc 0(8,%r15), 0(%r15)\n"                                                                      \
  "  brasl %r14, startProcess\n"                                                                   \
  "  " S390X_TRAP "\n"                                                                             \
  "  .cfi_endproc\n"                                                                               \
  ".size _start, . - _start\n"
