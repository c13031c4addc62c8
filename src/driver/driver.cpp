// The driver: one run from opening "sign.in" to closing "sign.out".
#include "driver/driver.h"

#include "checks/checks.h"
#include "checks/failure_exit.h"
#include "number_line/number_line.h"
#include "textio/textio.h"

namespace sign {

// The first check takes what start-up left: a closed standard handle that
// nothing could fill ends the run there, before a file could get its place.
void answerThreeLines() {
  checkIo();
  bindStream(inputStream, "sign.in");
  openForReading(inputStream);
  checkIo();
  bindStream(answerStream, "sign.out");
  openForWriting(answerStream);
  checkIo();
  answerNumberLine();
  answerNumberLine();
  answerNumberLine();
  closeStream(inputStream);
  checkIo();
  closeStream(answerStream);
  checkIo();
  endRun();
}

} // namespace sign
