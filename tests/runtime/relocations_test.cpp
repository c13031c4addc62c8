// The routine that applies a dynamic section's relocations, handed tables
// made here over words of known numbers, with a load bias of its own: each
// word a table names gains the bias, every other word is left as it was,
// and a table or a kind of relocation it does not read ends the process
// with the trap.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "machine/elf.h"

using namespace sign;

namespace {

constexpr size_t wordBits = 8 * sizeof(uintptr_t);
constexpr uintptr_t bias = 0x12340000;
// Words enough for three packed bitmaps in a row.
constexpr size_t wordCount = 3 * wordBits;

constexpr uintptr_t numberOf(size_t word) { return 0x1000 + word; }

// Words by their indexes in ascending order, each run of them as its
// first and last index: "0-65, 67".
std::string runsOf(const std::vector<size_t>& indexes) {
  std::string runs;
  for (size_t i = 0; i < indexes.size(); ++i) {
    const size_t first = i;
    while (i + 1 < indexes.size() && indexes[i + 1] == indexes[i] + 1)
      ++i;
    runs += (runs.empty() ? "" : ", ") + std::to_string(indexes[first]);
    if (i > first)
      runs += "-" + std::to_string(indexes[i]);
  }
  return runs;
}

// Where the linker would have placed a word or a table, loaded bias bytes
// above it.
uintptr_t linked(const void* loaded) { return reinterpret_cast<uintptr_t>(loaded) - bias; }

DynamicEntry entry(int64_t tag, uintptr_t value) {
  DynamicEntry made{};
  made.d_tag = static_cast<decltype(made.d_tag)>(tag);
  made.d_un.d_val = value;
  return made;
}

class Relocations : public testing::Test {
protected:
  uintptr_t words[wordCount];

  void SetUp() override {
    for (size_t i = 0; i < wordCount; ++i)
      words[i] = numberOf(i);
  }

  // The words that gained the bias, as runsOf gives them; every other word
  // must hold its number.
  std::string relocatedWords() const {
    std::vector<size_t> relocated;
    for (size_t i = 0; i < wordCount; ++i)
      if (words[i] == numberOf(i) + bias)
        relocated.push_back(i);
      else
        EXPECT_EQ(words[i], numberOf(i)) << "word " << i;
    return runsOf(relocated);
  }

  // A template, so that only the record's own way of giving the addend is
  // compiled.
  template <typename Record = Relocation> Record relative(size_t word) {
    Record made{};
    made.r_offset = linked(&words[word]);
    made.r_info = relativeRelocation;
    // Where the record holds the addend, the word's own number is not read.
    if constexpr (relocationsCarryAddend) {
      made.r_addend = static_cast<decltype(made.r_addend)>(numberOf(word));
      words[word] = 0;
    }
    return made;
  }
};

// A packed table's word: the place of a relocated word, or a bitmap as it
// is stored, its lowest bit set, and bit n for the nth word after those
// the last place or bitmap covered.
struct Packed {
  bool isPlace;
  uintptr_t value;
};
Packed placeOf(size_t word) { return {true, word}; }
Packed bitmap(uintptr_t stored) { return {false, stored}; }
constexpr uintptr_t topBit = uintptr_t{1} << (wordBits - 1);

struct PackedRow {
  const char* name;
  std::vector<Packed> table;
  std::vector<size_t> relocated;
};

std::vector<size_t> wordsFrom(size_t first, size_t last) {
  std::vector<size_t> range;
  for (size_t i = first; i <= last; ++i)
    range.push_back(i);
  return range;
}

TEST_F(Relocations, PackedTableSetsTheWordsItNames) {
  const PackedRow rows[] = {
      {"a run longer than one bitmap covers",
       {placeOf(0), bitmap(~uintptr_t{0}), bitmap(0b111)},
       wordsFrom(0, wordBits + 1)},
      {"clear bits between and after", {placeOf(2), bitmap(0b1011)}, {2, 3, 5}},
      {"the top bit, then an empty bitmap",
       {placeOf(0), bitmap(topBit | 1), bitmap(1), bitmap(0b11)},
       {0, wordBits - 1, 2 * wordBits - 1}},
      {"a place after a bitmap",
       {placeOf(0), bitmap(0b11), placeOf(wordBits + 5), bitmap(0b101)},
       {0, 1, wordBits + 5, wordBits + 7}},
  };
  for (const PackedRow& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    std::vector<uintptr_t> table;
    for (const Packed& each : row.table)
      table.push_back(each.isPlace ? linked(&words[each.value]) : each.value);
    const DynamicEntry entries[] = {entry(packedRelocationsTag, linked(table.data())),
                                    entry(packedRelocationsSizeTag, table.size() * sizeof table[0]),
                                    entry(DT_NULL, 0)};
    applyRelocations(bias, entries);
    EXPECT_EQ(relocatedWords(), runsOf(row.relocated));
  }
}

TEST_F(Relocations, BothTablesAreApplied) {
  const Relocation records[] = {relative(1), relative(wordBits + 3)};
  const uintptr_t packed[] = {linked(&words[5]), 0b11};
  const DynamicEntry entries[] = {
      entry(relocationsTag, linked(records)), entry(relocationsSizeTag, sizeof records),
      entry(packedRelocationsTag, linked(packed)), entry(packedRelocationsSizeTag, sizeof packed),
      entry(DT_NULL, 0)};
  applyRelocations(bias, entries);
  EXPECT_EQ(relocatedWords(), runsOf({1, 5, 6, wordBits + 3}));
}

// The processors' traps: an undefined instruction, or a breakpoint.
bool endedOnTheTrap(int status) {
  return WIFSIGNALED(status) && (WTERMSIG(status) == SIGILL || WTERMSIG(status) == SIGTRAP);
}

TEST_F(Relocations, UnreadTableOrKindTraps) {
  Relocation unknown = relative(1);
  unknown.r_info = relativeRelocation + 1;
  const struct {
    const char* name;
    DynamicEntry entries[3];
  } rows[] = {
      {"a kind that is not relative",
       {entry(relocationsTag, linked(&unknown)), entry(relocationsSizeTag, sizeof unknown),
        entry(DT_NULL, 0)}},
      {"the other kind of record's table", {entry(otherRelocationsTag, 0), entry(DT_NULL, 0)}},
      {"the calls' table", {entry(DT_JMPREL, 0), entry(DT_NULL, 0)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EXIT(applyRelocations(bias, row.entries), endedOnTheTrap, "");
  }
}

} // namespace
