// A Linux system call, made with the processor's own instruction.
#pragma once

#include <cstdint>

namespace sign {

// The kernel's call number and up to four arguments, in the registers the
// kernel takes them in. The result comes back as the kernel gives it: a
// value, or a negated error code from -4095 to -1.
[[gnu::always_inline]] inline intptr_t systemCall(intptr_t number, intptr_t first = 0,
                                                  intptr_t second = 0, intptr_t third = 0,
                                                  intptr_t fourth = 0) {
#if defined(__x86_64__)
  register intptr_t fourthRegister asm("r10") = fourth;
  intptr_t result;
  // The instruction itself overwrites rcx and r11.
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(first), "S"(second), "d"(third), "r"(fourthRegister)
               : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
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
#else
#error "systemCall needs the system-call instruction of this processor"
#endif
}

} // namespace sign
