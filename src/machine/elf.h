// The records of an ELF executable of the program's own class that its
// start-up reads, and the routine that applies the relocations a dynamic
// section names (elf.cpp): start-up hands it the program's own section,
// and a test may hand it one it made.
#pragma once

#include <linux/elf.h>

#include <cstdint>
#include <type_traits>

#include "machine/processor.h"

namespace sign {

// 64-bit where an address is, 32-bit otherwise. A relocation record holds
// its addend, or the word at its place does, as the processor has it.
constexpr bool wideFile = sizeof(uintptr_t) == 8;
using FileHeader = std::conditional_t<wideFile, Elf64_Ehdr, Elf32_Ehdr>;
using SegmentHeader = std::conditional_t<wideFile, Elf64_Phdr, Elf32_Phdr>;
using DynamicEntry = std::conditional_t<wideFile, Elf64_Dyn, Elf32_Dyn>;
using Relocation =
    std::conditional_t<relocationsCarryAddend, std::conditional_t<wideFile, Elf64_Rela, Elf32_Rela>,
                       std::conditional_t<wideFile, Elf64_Rel, Elf32_Rel>>;
constexpr int64_t relocationsTag = relocationsCarryAddend ? DT_RELA : DT_REL;
constexpr int64_t relocationsSizeTag = relocationsCarryAddend ? DT_RELASZ : DT_RELSZ;
constexpr int64_t otherRelocationsTag = relocationsCarryAddend ? DT_REL : DT_RELA;
// Packed relative relocations, which the kernel's headers do not name.
constexpr int64_t packedRelocationsSizeTag = 35; // DT_RELRSZ
constexpr int64_t packedRelocationsTag = 36;     // DT_RELR

// Applies the relocations that the entries name, up to their DT_NULL, to a
// program loaded bias bytes above where the linker placed it: the entries'
// addresses, and the places their relocations name, are as linked. Ends
// the process with the trap on a table it does not read or a relocation
// that is not relative.
void applyRelocations(uintptr_t bias, const DynamicEntry* entries);

} // namespace sign
