// Where an ELF executable lies in memory against where the linker placed
// it, found from the program's own headers, and the relocations that a
// position-independent program applies to itself.
#include "machine/elf.h"

#include "machine/machine.h"

// The linker names the file's own header, which the first loaded segment
// holds; the program headers follow it in memory as in the file, so it is
// declared as the start of bytes of no known length.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's own name
[[gnu::visibility("hidden")]] extern const uint8_t __ehdr_start[];

namespace sign {

namespace {

// The relocation kind, in the low byte of a 32-bit record's information
// and the low half of a 64-bit one's.
uint32_t kindOf(const Relocation& relocation) {
  return static_cast<uint32_t>(wideFile ? relocation.r_info & 0xFFFFFFFF
                                        : relocation.r_info & 0xFF);
}

const SegmentHeader* segmentOfType(uint32_t type) {
  const auto& header = *reinterpret_cast<const FileHeader*>(__ehdr_start);
  const auto* segments = reinterpret_cast<const SegmentHeader*>(__ehdr_start + header.e_phoff);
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
template <typename Record> Record* loadedAt(uintptr_t bias, uintptr_t linkedAddress) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the headers give addresses as numbers
  return reinterpret_cast<Record*>(bias + linkedAddress);
}

// A relocation of any other kind would need a loader's symbols, which the
// program has none of: it cannot run with that word unset, so it ends here.
// A template, so that only the record's own way of giving the addend is
// compiled.
template <typename Record>
void applyTable(uintptr_t bias, uintptr_t linkedAddress, uintptr_t size) {
  const auto* first = loadedAt<const Record>(bias, linkedAddress);
  for (const Record* each = first; each < first + size / sizeof *first; ++each) {
    if (kindOf(*each) != relativeRelocation)
      __builtin_trap();
    auto* place = loadedAt<uintptr_t>(bias, each->r_offset);
    if constexpr (relocationsCarryAddend)
      *place = bias + each->r_addend;
    else
      *place += bias;
  }
}

// Each word of the table is the place of a relocation, when it is even,
// from which the next places follow a word apart; or, when it is odd, a map
// of which of the places after those are relocated too, a bit each from
// its second bit on.
void applyPackedTable(uintptr_t bias, uintptr_t linkedAddress, uintptr_t size) {
  constexpr unsigned wordBits = 8 * sizeof(uintptr_t);
  const auto* first = loadedAt<const uintptr_t>(bias, linkedAddress);
  uintptr_t* next = nullptr;
  for (const uintptr_t* entry = first; entry < first + size / sizeof *first; ++entry) {
    if ((*entry & 1) == 0) {
      next = loadedAt<uintptr_t>(bias, *entry);
      *next++ += bias;
      continue;
    }
    for (unsigned bit = 1; bit < wordBits; ++bit)
      if ((*entry >> bit & 1) != 0)
        next[bit - 1] += bias;
    next += wordBits - 1;
  }
}

} // namespace

uint32_t linkTimeAddress(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - loadBias());
}

// A table start-up does not read, of the other kind of record than the
// processor's or of the relocations of calls through a loader, ends the
// program as a relocation of an unknown kind does, before any word is set.
void applyRelocations(uintptr_t bias, const DynamicEntry* entries) {
  uintptr_t relocationsAt = 0;
  uintptr_t relocationsSize = 0;
  uintptr_t packedAt = 0;
  uintptr_t packedSize = 0;
  for (const DynamicEntry* entry = entries; entry->d_tag != DT_NULL; ++entry) {
    const auto tag = static_cast<int64_t>(entry->d_tag);
    if (tag == otherRelocationsTag || tag == DT_JMPREL)
      __builtin_trap();
    if (tag == relocationsTag)
      relocationsAt = entry->d_un.d_ptr;
    else if (tag == relocationsSizeTag)
      relocationsSize = entry->d_un.d_val;
    else if (tag == packedRelocationsTag)
      packedAt = entry->d_un.d_ptr;
    else if (tag == packedRelocationsSizeTag)
      packedSize = entry->d_un.d_val;
  }
  applyTable<Relocation>(bias, relocationsAt, relocationsSize);
  applyPackedTable(bias, packedAt, packedSize);
}

// A program linked at a fixed place has no dynamic segment and nothing to
// relocate. Every word this reads is reached from the place of the code,
// never through a pointer that the relocations are still to set.
void relocateProgram() {
  const SegmentHeader* dynamicSegment = segmentOfType(PT_DYNAMIC);
  if (dynamicSegment == nullptr)
    return;
  const uintptr_t bias = loadBias();
  applyRelocations(bias, loadedAt<const DynamicEntry>(bias, dynamicSegment->p_vaddr));
}

} // namespace sign
