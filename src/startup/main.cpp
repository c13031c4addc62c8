// The entry of a program built on the C library, whose start-up calls
// main: the whole run is runProgram's.
#include "startup/run_program.h"

int main() { sign::runProgram(); }
