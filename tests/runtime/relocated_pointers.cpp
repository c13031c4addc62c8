// A program of the program's own runtime whose data holds pointers, which
// the linker leaves to relative relocations where the program is
// position-independent: its start-up relocates it as the program's does,
// and it ends with status 0 only when each pointer then holds the address
// of what it points to, as the code reaches that from where it was loaded,
// and each number among them is as it was linked.
#include <asm/unistd.h>

#include "machine/machine.h"
#include "machine/processor.h"

namespace {

// More pointers in a row than one packed record's bitmap covers on a
// processor of either word size, so that they take a second bitmap and a
// third; then numbers just after a pointer and between two.
constexpr int runLength = 2 * 64 + 3;
int targets[runLength + 2];

struct Words {
  int* run[runLength];
  uintptr_t afterRun;
  int* beforeGap;
  uintptr_t gap[2];
  int* afterGap;
  uintptr_t last;
};

constexpr uintptr_t number = 0x5A5A5A5A;

constexpr Words linked() {
  Words words{};
  for (int i = 0; i < runLength; ++i)
    words.run[i] = &targets[i];
  words.afterRun = number;
  words.beforeGap = &targets[runLength];
  words.gap[0] = number + 1;
  words.gap[1] = number + 2;
  words.afterGap = &targets[runLength + 1];
  words.last = number + 3;
  return words;
}

constinit Words words = linked();

// Read through volatile, so that the compiler cannot take the words'
// values from their initializers instead.
template <typename Word> Word loaded(const Word& word) {
  return *static_cast<const volatile Word*>(&word);
}

bool allAsLoaded() {
  for (int i = 0; i < runLength; ++i)
    if (loaded(words.run[i]) != &targets[i])
      return false;
  return loaded(words.afterRun) == number && loaded(words.beforeGap) == &targets[runLength] &&
         loaded(words.gap[0]) == number + 1 && loaded(words.gap[1]) == number + 2 &&
         loaded(words.afterGap) == &targets[runLength + 1] && loaded(words.last) == number + 3;
}

} // namespace

extern "C" void startProcess() {
  sign::relocateProgram();
  sign::systemCall(__NR_exit_group, allAsLoaded() ? 0 : 1);
  __builtin_unreachable();
}
