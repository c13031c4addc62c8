// Where an ELF executable lies in memory against where the linker placed
// it, found from the program's own headers, and the relocations that a
// position-independent program applies to itself.
#include <linux/elf.h>

#include "machine/machine.h"

// The linker names the file's own header, which the first loaded segment
// holds; the program headers follow it in memory as in the file, so it is
// declared as the start of bytes of no known length.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name
[[gnu::visibility("hidden")]] extern const uint8_t __ehdr_start[];

namespace sign {

namespace {

// The one relocation a program linked without a dynamic linker needs: the
// load bias plus the addend, in the word at a place.
#if defined(__x86_64__)
constexpr uint32_t relativeRelocation = 8;
#elif defined(__aarch64__)
constexpr uint32_t relativeRelocation = 1027;
#else
#error "relativeRelocation needs the relocation numbers of this processor"
#endif

const Elf64_Phdr* segmentOfType(uint32_t type) {
  const auto& header = *reinterpret_cast<const Elf64_Ehdr*>(__ehdr_start);
  const auto* segments = reinterpret_cast<const Elf64_Phdr*>(__ehdr_start + header.e_phoff);
  for (uint32_t i = 0; i < header.e_phnum; ++i)
    if (segments[i].p_type == type && (type != PT_LOAD || segments[i].p_offset == 0))
      return &segments[i];
  return nullptr;
}

// The header as loaded, less its place as linked: the place of the loaded
// segment that begins the file.
uintptr_t loadBias() {
  return reinterpret_cast<uintptr_t>(__ehdr_start) - segmentOfType(PT_LOAD)->p_vaddr;
}

// What lies at an address of the headers as linked, where it is loaded.
template <typename Record> Record* loadedAt(uintptr_t bias, uint64_t linkedAddress) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the headers give addresses as numbers
  return reinterpret_cast<Record*>(bias + linkedAddress);
}

} // namespace

uint32_t linkTimeAddress(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - loadBias());
}

// A program linked at a fixed place has no dynamic segment and nothing to
// relocate. Every word this reads is reached from the place of the code,
// never through a pointer that the relocations are still to set.
void relocateProgram() {
  const Elf64_Phdr* dynamicSegment = segmentOfType(PT_DYNAMIC);
  if (dynamicSegment == nullptr)
    return;
  const uintptr_t bias = loadBias();
  uint64_t relocationsAt = 0;
  uint64_t size = 0;
  for (const auto* entry = loadedAt<const Elf64_Dyn>(bias, dynamicSegment->p_vaddr);
       entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_RELA)
      relocationsAt = entry->d_un.d_ptr;
    else if (entry->d_tag == DT_RELASZ)
      size = entry->d_un.d_val;
  }
  const auto* first = loadedAt<const Elf64_Rela>(bias, relocationsAt);
  for (const Elf64_Rela* each = first; each < first + size / sizeof *first; ++each)
    if (ELF64_R_TYPE(each->r_info) == relativeRelocation)
      *loadedAt<uint64_t>(bias, each->r_offset) = bias + each->r_addend;
}

} // namespace sign
