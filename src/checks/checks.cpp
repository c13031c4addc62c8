// The checks: each hands its number to the failure exit with the place of
// the failed test.
#include "checks/checks.h"

#include "checks/failure_exit.h"
#include "machine/machine.h"
#include "textio/textio.h"

namespace sign {

namespace {

// The return of the check's own call, found from the check's own code.
[[gnu::always_inline]] inline CallReturn returnOfCheck(void (*check)()) {
  return returnOf(currentFrame(), reinterpret_cast<const void*>(check));
}

} // namespace

// The checks report the address just after their own call and the active
// call of the routine that made it; they never appear in the message.
void rangeError() {
  const CallReturn own = returnOfCheck(rangeError);
  failRun(errorOutOfRange, own.returnAddress, own.caller);
}

void overflowError() {
  const CallReturn own = returnOfCheck(overflowError);
  failRun(errorOverflow, own.returnAddress, own.caller);
}

// The number is cleared before the failure exit, because the streams do
// nothing while one is pending and the failure message must be written.
void checkIo() {
  const uint16_t number = pendingIoError;
  if (number == 0)
    return;
  const CallReturn own = returnOfCheck(checkIo);
  pendingIoError = 0;
  failRun(number, own.returnAddress, own.caller);
}

} // namespace sign
