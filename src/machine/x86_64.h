// x86-64, as the program uses it: the frame record, the relocations, the
// system call and the entries.
#pragma once

#include <cstdint>

namespace sign {

// The frame pointer holds the caller's frame pointer, with the return
// address above it.
using FrameRecord = CallerThenReturnAddress;
constexpr intptr_t frameRecordOffset = 0;
constexpr bool callFrameInBackChain = false;

constexpr uint32_t relativeRelocation = 8; // R_X86_64_RELATIVE
constexpr bool relocationsCarryAddend = true;

// The number in rax, the arguments in rdi, rsi, rdx and r10; the
// instruction itself overwrites rcx and r11.
[[gnu::always_inline]] inline intptr_t systemCall(intptr_t number, intptr_t first = 0,
                                                  intptr_t second = 0, intptr_t third = 0,
                                                  intptr_t fourth = 0) {
  register intptr_t fourthRegister asm("r10") = fourth;
  intptr_t result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(first), "S"(second), "d"(third), "r"(fourthRegister)
               : "rcx", "r11", "memory");
  return result;
}

// The call aligns the stack as a routine expects it at its entry.
[[gnu::always_inline, gnu::artificial]] inline void callWithNoCaller(void (*routine)()) {
  asm volatile("xor %%ebp, %%ebp\n\t"
               "and $-16, %%rsp\n\t"
#if defined(_WIN64)
               // A Windows routine may keep its register arguments in the
               // 32 bytes above its return address, which its caller leaves.
               "sub $32, %%rsp\n\t"
#endif
               "call *%0\n\t"
               "ud2"
               :
               : "r"(routine)
               : "memory");
}

} // namespace sign

// The kernel leaves the stack 16-byte aligned and no return address.
#define PROCESS_ENTRY_ASSEMBLY                                                                     \
  ".globl _start\n"                                                                                \
  ".type _start, @function\n"                                                                      \
  "_start:\n"                                                                                      \
  "  .cfi_startproc\n"                                                                             \
  "  .cfi_undefined rip\n"                                                                         \
  "  xor %ebp, %ebp\n"                                                                             \
  "  call startProcess\n"                                                                          \
  "  ud2\n"                                                                                        \
  "  .cfi_endproc\n"                                                                               \
  ".size _start, . - _start\n"
