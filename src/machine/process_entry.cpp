// The process entry of the program that is its own runtime on Linux. The
// kernel leaves no return address; the entry clears the frame pointer, so
// that no walk along the callers goes past start-up, marks the return
// address as absent for a debugger's unwinding, and calls the start-up
// routine, which never returns. It is written in the processor's own
// instructions (its file of this folder), for no routine of the
// compiler's may take the stack the kernel leaves.
#include "machine/processor.h"

// The entry goes among the code, whatever section the compiler's own
// output stands in here: an unoptimised build puts the processor file's
// constants in front of it, in a section that may not be run.
asm(".pushsection .text\n" PROCESS_ENTRY_ASSEMBLY ".popsection\n");
