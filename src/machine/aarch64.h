// AArch64, as the program uses it: the frame record, the relocations, the
// system call and the entries.
#pragma once

#include <cstdint>

namespace sign {

// The frame pointer x29 holds the caller's x29, with the return address
// above it.
using FrameRecord = CallerThenReturnAddress;
constexpr intptr_t frameRecordOffset = 0;
constexpr bool callFrameInBackChain = false;

constexpr uint32_t relativeRelocation = 1027; // R_AARCH64_RELATIVE
constexpr bool relocationsCarryAddend = true;

// The number in x8, the arguments in x0 to x3, the result in x0.
[[gnu::always_inline]] inline intptr_t systemCall(intptr_t number, intptr_t first = 0,
                                                  intptr_t second = 0, intptr_t third = 0,
                                                  intptr_t fourth = 0) {
  register intptr_t numberRegister asm("x8") = number;
  register intptr_t firstAndResult asm("x0") = first;
  register intptr_t secondRegister asm("x1") = second;
  register intptr_t thirdRegister asm("x2") = third;
  register intptr_t fourthRegister asm("x3") = fourth;
  asm volatile("svc #0"
               : "+r"(firstAndResult)
               : "r"(numberRegister), "r"(secondRegister), "r"(thirdRegister), "r"(fourthRegister)
               : "memory");
  return firstAndResult;
}

// The stack pointer is 16-byte aligned at all times on this processor. The
// call leaves its return address in x30, which the routine's frame record
// then keeps beside the cleared frame pointer.
[[gnu::always_inline, gnu::artificial]] inline void callWithNoCaller(void (*routine)()) {
  asm volatile("mov x29, xzr\n\t"
               "blr %0\n\t"
               "udf #0"
               :
               : "r"(routine)
               : "x30", "memory");
}

} // namespace sign

// The bl that calls start-up sets the return address itself.
#define PROCESS_ENTRY_ASSEMBLY                                                                     \
  ".globl _start\n"                                                                                \
  ".type _start, %function\n"                                                                      \
  "_start:\n"                                                                                      \
  "  .cfi_startproc\n"                                                                             \
  "  .cfi_undefined x30\n"                                                                         \
  "  mov x29, xzr\n"                                                                               \
  "  bl startProcess\n"                                                                            \
  "  udf #0\n"                                                                                     \
  "  .cfi_endproc\n"                                                                               \
  ".size _start, . - _start\n"
