// The failure message's view of the processor and the executable: x86-64
// with frame pointers, an ELF executable.
#include "machine/machine.h"

#include <link.h>

namespace {

// The first object reported is the program itself.
int takeProgramsBias(dl_phdr_info* info, size_t /*size*/, void* bias) {
  *static_cast<uintptr_t*>(bias) = info->dlpi_addr;
  return 1;
}

} // namespace

uint32_t linkTimeAddress(const void* address) {
  uintptr_t loadBias = 0;
  dl_iterate_phdr(takeProgramsBias, &loadBias);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - loadBias);
}

[[gnu::noinline]] void enterWithoutCaller(void (*routine)()) {
#if defined(__x86_64__)
  asm volatile("xor %%ebp, %%ebp\n\t"
               "and $-16, %%rsp\n\t"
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
