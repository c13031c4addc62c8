// 64-bit RISC-V, as the program uses it: the frame record, the
// relocations, the system call and the entries.
#pragma once

#include <cstdint>

namespace sign {

// The frame pointer, s0, holds the stack pointer at the routine's entry;
// the return address lies just below it, and the caller's s0 below that.
using FrameRecord = CallerThenReturnAddress;
constexpr intptr_t frameRecordOffset = -16;
constexpr bool callFrameInBackChain = false;

constexpr uint32_t relativeRelocation = 3; // R_RISCV_RELATIVE
constexpr bool relocationsCarryAddend = true;

// The number in a7, the arguments in a0 to a3, the result in a0.
[[gnu::always_inline]] inline intptr_t systemCall(intptr_t number, intptr_t first = 0,
                                                  intptr_t second = 0, intptr_t third = 0,
                                                  intptr_t fourth = 0) {
  register intptr_t numberRegister asm("a7") = number;
  register intptr_t firstAndResult asm("a0") = first;
  register intptr_t secondRegister asm("a1") = second;
  register intptr_t thirdRegister asm("a2") = third;
  register intptr_t fourthRegister asm("a3") = fourth;
  asm volatile("ecall"
               : "+r"(firstAndResult)
               : "r"(numberRegister), "r"(secondRegister), "r"(thirdRegister), "r"(fourthRegister)
               : "memory");
  return firstAndResult;
}

// The stack pointer is 16-byte aligned at all times on this processor. The
// call leaves its return address in ra, which the routine's frame record
// then keeps above the cleared frame pointer.
[[gnu::always_inline, gnu::artificial]] inline void callWithNoCaller(void (*routine)()) {
  asm volatile("mv s0, zero\n\t"
               "jalr %0\n\t"
               "unimp"
               :
               : "r"(routine)
               : "ra", "memory");
}

} // namespace sign

// The linker reaches data near the global pointer through gp, which no one
// but the entry sets; the instruction that sets it must not itself be
// relaxed into one that uses it.
#define PROCESS_ENTRY_ASSEMBLY                                                                     \
  ".globl _start\n"                                                                                \
  ".type _start, @function\n"                                                                      \
  "_start:\n"                                                                                      \
  "  .cfi_startproc\n"                                                                             \
  "  .cfi_undefined ra\n"                                                                          \
  "  .option push\n"                                                                               \
  "  .option norelax\n"                                                                            \
  "  lla gp, __global_pointer$\n"                                                                  \
  "  .option pop\n"                                                                                \
  "  mv s0, zero\n"                                                                                \
  "  call startProcess\n"                                                                          \
  "  unimp\n"                                                                                      \
  "  .cfi_endproc\n"                                                                               \
  ".size _start, . - _start\n"
