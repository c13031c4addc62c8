// The process entry of the program that is its own runtime on Linux. The
// kernel leaves no return address; the entry clears the frame pointer, so
// that no walk along the callers goes past start-up, marks the return
// address as absent for a debugger's unwinding, and calls the start-up
// routine, which never returns. It is written in the processor's own
// instructions (its file of this folder), for no routine of the
// compiler's may take the stack the kernel leaves. The entry goes into
// the code's own section whatever section the compiler was filling before
// it: an unoptimised build puts the processor file's constants first, and
// an entry among them would not be executable.
#include "machine/processor.h"

asm(".pushsection .text\n" PROCESS_ENTRY_ASSEMBLY ".popsection\n");
