// Entering a routine with no caller on the frame-pointer chain, in the
// processor's own call sequence.
#include "machine/machine.h"

namespace sign {

[[gnu::noinline]] void enterWithoutCaller(void (*routine)()) {
  callWithNoCaller(routine);
  __builtin_unreachable();
}

} // namespace sign
