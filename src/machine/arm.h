// 32-bit ARM, as the program uses it: the frame record, the relocations,
// the system call, the entries, and the compiler's division-by-zero
// routines.
#pragma once

#include <cstdint>

// In Thumb code the frame pointer, r7, points at no fixed place of the
// saved pair, and the failure message could name no caller.
#if defined(__thumb__)
#error "the program's frame-pointer chain needs ARM code: compile with -marm"
#endif

namespace sign {

// In ARM code the frame pointer, r11, points at the saved return address,
// with the caller's frame pointer below it.
using FrameRecord = CallerThenReturnAddress;
constexpr intptr_t frameRecordOffset = -4;
constexpr bool callFrameInBackChain = false;

constexpr uint32_t relativeRelocation = 23; // R_ARM_RELATIVE
constexpr bool relocationsCarryAddend = false;

// The number in r7, the arguments in r0 to r3, the result in r0.
[[gnu::always_inline]] inline intptr_t systemCall(intptr_t number, intptr_t first = 0,
                                                  intptr_t second = 0, intptr_t third = 0,
                                                  intptr_t fourth = 0) {
  register intptr_t numberRegister asm("r7") = number;
  register intptr_t firstAndResult asm("r0") = first;
  register intptr_t secondRegister asm("r1") = second;
  register intptr_t thirdRegister asm("r2") = third;
  register intptr_t fourthRegister asm("r3") = fourth;
  asm volatile("svc #0"
               : "+r"(firstAndResult)
               : "r"(numberRegister), "r"(secondRegister), "r"(thirdRegister), "r"(fourthRegister)
               : "memory");
  return firstAndResult;
}

// The call leaves its return address in lr, which the routine's frame
// record then keeps above the cleared frame pointer.
[[gnu::always_inline, gnu::artificial]] inline void callWithNoCaller(void (*routine)()) {
  asm volatile("mov r11, #0\n\t"
               "blx %0\n\t"
               "udf #0"
               :
               : "r"(routine)
               : "lr", "memory");
}

} // namespace sign

// The support library's division routines call these on a division by
// zero, which the program never makes; its own would raise a signal
// through the C library. Here they trap.
#define PROCESS_ENTRY_ASSEMBLY                                                                     \
  ".globl _start\n"                                                                                \
  ".type _start, %function\n"                                                                      \
  "_start:\n"                                                                                      \
  "  .cfi_startproc\n"                                                                             \
  "  .cfi_undefined lr\n"                                                                          \
  "  mov r11, #0\n"                                                                                \
  "  bl startProcess\n"                                                                            \
  "  udf #0\n"                                                                                     \
  "  .cfi_endproc\n"                                                                               \
  ".size _start, . - _start\n"                                                                     \
  ".globl __aeabi_idiv0\n"                                                                         \
  ".type __aeabi_idiv0, %function\n"                                                               \
  ".globl __aeabi_ldiv0\n"                                                                         \
  ".type __aeabi_ldiv0, %function\n"                                                               \
  "__aeabi_idiv0:\n"                                                                               \
  "__aeabi_ldiv0:\n"                                                                               \
  "  udf #0\n"                                                                                     \
  ".size __aeabi_idiv0, . - __aeabi_idiv0\n"                                                       \
  ".size __aeabi_ldiv0, . - __aeabi_ldiv0\n"
