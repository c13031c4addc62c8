// Link-time addresses in a PE executable. It is linked at a fixed base with
// neither a dynamic base nor base relocations, so the loader can only put
// it where the linker placed it: an address as loaded is the linked one,
// and the program has nothing to relocate.
#include "machine/machine.h"

namespace sign {

uint32_t linkTimeAddress(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

void relocateProgram() {}

} // namespace sign
