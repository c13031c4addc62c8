// 64-bit POWER, little-endian (ppc64le), as the program uses it: the frame
// record, the relocations, the system call and the entries. Each frame
// begins with its back chain, which every routine keeps.
#pragma once

#include <cstdint>

namespace sign {

// The frame address is the routine's own stack pointer, once its frame is
// pushed; the call is named by the stack pointer at its entry, the
// caller's frame, which the back chain there holds. That frame holds the
// back chain to its own call's frame first and the return address the
// routine saved in it 16 bytes in, after the condition register's save
// word.
struct FrameRecord {
  const CallFrame* caller;
  const void* conditionRegisterSave;
  const void* returnAddress;
};
constexpr intptr_t frameRecordOffset = 0;
constexpr bool callFrameInBackChain = true;

constexpr uint32_t relativeRelocation = 22; // R_PPC64_RELATIVE
constexpr bool relocationsCarryAddend = true;

// The number in r0, the arguments in r3 to r6, the result in r3. A failed
// call sets the summary-overflow bit of cr0 and leaves its error code
// positive, which is negated here as the other processors' kernels give
// it. The call overwrites r0 and r4 to r12, cr0, ctr and xer.
[[gnu::always_inline]] inline intptr_t systemCall(intptr_t number, intptr_t first = 0,
                                                  intptr_t second = 0, intptr_t third = 0,
                                                  intptr_t fourth = 0) {
  register intptr_t numberRegister asm("r0") = number;
  register intptr_t firstAndResult asm("r3") = first;
  register intptr_t secondRegister asm("r4") = second;
  register intptr_t thirdRegister asm("r5") = third;
  register intptr_t fourthRegister asm("r6") = fourth;
  asm volatile("sc\n\t"
               "bns+ 1f\n\t"
               "neg %0, %0\n"
               "1:"
               : "+r"(firstAndResult), "+r"(numberRegister), "+r"(secondRegister),
                 "+r"(thirdRegister), "+r"(fourthRegister)
               :
               : "r7", "r8", "r9", "r10", "r11", "r12", "cr0", "ctr", "xer", "memory");
  return firstAndResult;
}

// The routine is given a frame of its own whose back chain is null, which
// takes the return address into this call; the stack pointer is 16-byte
// aligned at all times. A routine's global entry finds the table of
// contents from its own address, which the call passes in r12.
[[gnu::always_inline, gnu::artificial]] inline void callWithNoCaller(void (*routine)()) {
  register void (*entryRegister)() asm("r12") = routine;
  asm volatile("li 0, 0\n\t"
               "stdu 0, -32(1)\n\t"
               "mtctr %0\n\t"
               "bctrl\n\t"
               "trap"
               :
               : "r"(entryRegister)
               : "r0", "ctr", "lr", "memory");
}

} // namespace sign

// The kernel leaves the stack 16-byte aligned and no table-of-contents
// pointer: the entry finds r2 from .TOC., at its own distance from the
// code, and pushes the smallest frame, with a null back chain, for
// start-up to save its return address in.
#define PROCESS_ENTRY_ASSEMBLY                                                                     \
  ".globl _start\n"                                                                                \
  ".type _start, @function\n"                                                                      \
  "_start:\n"                                                                                      \
  "  .cfi_startproc\n"                                                                             \
  "  .cfi_undefined lr\n"                                                                          \
  "  bcl 20, 31, 1f\n"                                                                             \
  "1:\n"                                                                                           \
  "  mflr 12\n"                                                                                    \
  "  addis 2, 12, (.TOC. - 1b)@ha\n"                                                               \
  "  addi 2, 2, (.TOC. - 1b)@l\n"                                                                  \
  "  li 0, 0\n"                                                                                    \
  "  stdu 0, -32(1)\n"                                                                             \
  "  bl startProcess\n"                                                                            \
  "  trap\n"                                                                                       \
  "  .cfi_endproc\n"                                                                               \
  ".size _start, . - _start\n"
