// Process entry: readies the standard descriptors and the console streams,
// then enters the program's driver.
#include "a.h"
#include "textio/platform.h"
#include "textio/textio.h"

namespace {

// The driver is entered with a null frame pointer, so the failure message's
// caller listing ends with the address just after this call.
[[noreturn]] [[gnu::noinline]] void enterProgram(void (*program)()) {
#if defined(__x86_64__)
  asm volatile("xor %%ebp, %%ebp\n\t"
               "and $-16, %%rsp\n\t"
               "call *%0\n\t"
               "ud2"
               :
               : "r"(program)
               : "memory");
#else
#error "enterProgram needs the call sequence of this processor"
#endif
  __builtin_unreachable();
}

} // namespace

int main() {
  osStartUp();
  bindConsoleStreams();
  enterProgram(sign::main);
}
