// Entering a routine with no caller on the frame-pointer chain, in the
// call sequence of each processor the program is built for.
#include "machine/machine.h"

[[gnu::noinline]] void enterWithoutCaller(void (*routine)()) {
#if defined(__x86_64__)
  asm volatile("xor %%ebp, %%ebp\n\t"
               "and $-16, %%rsp\n\t"
               "call *%0\n\t"
               "ud2"
               :
               : "r"(routine)
               : "memory");
#elif defined(__i386__)
  asm volatile("xor %%ebp, %%ebp\n\t"
               "and $-16, %%esp\n\t"
               "call *%0\n\t"
               "ud2"
               :
               : "r"(routine)
               : "memory");
#else
#error "enterWithoutCaller needs the call sequence of this processor"
#endif
  __builtin_unreachable();
}
