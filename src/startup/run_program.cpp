// Start-up: the stack the run needs is taken, the platform takes the
// standard handles, the run starts with no failure recorded, the console
// streams are bound, and the driver is entered.
#include "startup/run_program.h"

#include <cstddef>
#include <cstdint>

#include "checks/failure_exit.h"
#include "driver/driver.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "textio/textio.h"

namespace sign {

namespace {

// The deepest a run reaches below start-up, the number line test's line
// and then the failure message's calls down to a write, is about 1.4 KiB
// in an optimised build and 2.4 KiB in an unoptimised one. A page is taken
// first, so that a stack limit too small for the run ends it here, before
// any file is opened, and never once "sign.out" has been emptied.
constexpr size_t runStackNeed = 4096;

// The byte is named through an index the compiler cannot know, so that it
// keeps the whole of the reserve on the stack rather than the one byte.
[[gnu::noinline]] void takeRunStack() {
  [[maybe_unused]] volatile uint8_t reserve[runStackNeed];
  volatile size_t lowest = 0;
  reserve[lowest] = 0;
}

} // namespace

// The driver is entered with no caller, so the failure message's caller
// listing ends with the address just after the entry.
void runProgram() {
  takeRunStack();
  osStartUp();
  startRunState();
  bindConsoleStreams();
  enterWithoutCaller(answerThreeLines);
}

} // namespace sign
