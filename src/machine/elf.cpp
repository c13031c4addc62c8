// Link-time addresses in an ELF executable, which may have been loaded
// away from where the linker placed it.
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
