// Start-up: the platform takes the standard handles first, the run starts
// with no failure recorded, the console streams are bound, and the driver
// is entered.
#include "startup/run_program.h"

#include "checks/failure_exit.h"
#include "driver/driver.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "textio/textio.h"

namespace sign {

// The driver is entered with no caller, so the failure message's caller
// listing ends with the address just after the entry.
void runProgram() {
  osStartUp();
  startRunState();
  bindConsoleStreams();
  enterWithoutCaller(answerThreeLines);
}

} // namespace sign
