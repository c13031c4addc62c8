// Process entry: readies the standard handles and the console streams,
// then enters the program's driver.
#include "driver/driver.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "textio/textio.h"

// The driver is entered with no caller, so the failure message's caller
// listing ends with the address just after the entry.
int main() {
  osStartUp();
  bindConsoleStreams();
  enterWithoutCaller(sign::answerThreeLines);
}
