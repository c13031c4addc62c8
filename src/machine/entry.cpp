// Entering a routine with no caller on the frame-pointer chain, in the
// call sequence of each processor the program is built for.
#include "machine/machine.h"

namespace sign {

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
#elif defined(__aarch64__)
  // The stack pointer is 16-byte aligned at all times on this processor.
  // The call leaves its return address in x30, which the routine's frame
  // record then keeps beside the cleared frame pointer.
  asm volatile("mov x29, xzr\n\t"
               "blr %0\n\t"
               "udf #0"
               :
               : "r"(routine)
               : "x30", "memory");
#else
#error "enterWithoutCaller needs the call sequence of this processor"
#endif
  __builtin_unreachable();
}

} // namespace sign
