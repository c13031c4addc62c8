// A program of the program's own runtime whose data holds pointers, which
// the linker leaves to relative relocations where the program is
// position-independent: its start-up relocates it as the program's does,
// and it ends with status 0 only when each pointer then holds the address
// of what it points to, as the code reaches that from where it was loaded.
#include <asm/unistd.h>

#include "machine/machine.h"
#include "machine/processor.h"

namespace {

int first;
int second;
// Read through volatile, so that the compiler cannot take the pointers'
// values from their initializers instead.
int* volatile pointers[] = {&first, &second};

} // namespace

extern "C" void startProcess() {
  sign::relocateProgram();
  const bool relocated = pointers[0] == &first && pointers[1] == &second;
  sign::systemCall(__NR_exit_group, relocated ? 0 : 1);
  __builtin_unreachable();
}
