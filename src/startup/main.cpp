// Process entry: the whole run is runProgram's.
#include "startup/run_program.h"

int main() { sign::runProgram(); }
