// The start-up of the program that is its own runtime, entered from the
// process entry: nothing has run before it, so it relocates the program
// before the run reads any pointer.
#include "machine/machine.h"
#include "startup/run_program.h"

extern "C" void startProcess() {
  sign::relocateProgram();
  sign::runProgram();
}
