// 32-bit x86, as the program uses it on Linux and on Windows: the frame
// record, the relocations, the system call and the entries.
#pragma once

#include <cstdint>

namespace sign {

// The frame pointer holds the caller's frame pointer, with the return
// address above it.
using FrameRecord = CallerThenReturnAddress;
constexpr intptr_t frameRecordOffset = 0;
constexpr bool callFrameInBackChain = false;

constexpr uint32_t relativeRelocation = 8; // R_386_RELATIVE
constexpr bool relocationsCarryAddend = false;

// The number in eax, the arguments in ebx, ecx, edx and esi, the result in
// eax.
[[gnu::always_inline]] inline intptr_t systemCall(intptr_t number, intptr_t first = 0,
                                                  intptr_t second = 0, intptr_t third = 0,
                                                  intptr_t fourth = 0) {
  intptr_t result;
  asm volatile("int $0x80"
               : "=a"(result)
               : "a"(number), "b"(first), "c"(second), "d"(third), "S"(fourth)
               : "memory");
  return result;
}

// The call aligns the stack as a routine expects it at its entry.
[[gnu::always_inline, gnu::artificial]] inline void callWithNoCaller(void (*routine)()) {
  asm volatile("xor %%ebp, %%ebp\n\t"
               "and $-16, %%esp\n\t"
               "call *%0\n\t"
               "ud2"
               :
               : "r"(routine)
               : "memory");
}

} // namespace sign

// The kernel leaves no return address, and the stack aligned to no more
// than a word; start-up is called with it aligned as a routine expects.
#define PROCESS_ENTRY_ASSEMBLY                                                                     \
  ".globl _start\n"                                                                                \
  ".type _start, @function\n"                                                                      \
  "_start:\n"                                                                                      \
  "  .cfi_startproc\n"                                                                             \
  "  .cfi_undefined eip\n"                                                                         \
  "  xor %ebp, %ebp\n"                                                                             \
  "  and $-16, %esp\n"                                                                             \
  "  call startProcess\n"                                                                          \
  "  ud2\n"                                                                                        \
  "  .cfi_endproc\n"                                                                               \
  ".size _start, . - _start\n"
