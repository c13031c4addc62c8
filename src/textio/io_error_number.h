// The I/O error numbers: what a stream operation leaves in pendingIoError
// when an open, read, write or close fails or a stream is misused. A check
// that finds one ends the run with it, so it is also the number the
// failure message shows, whose low 8 bits are the exit status.
#pragma once

#include <cstdint>

namespace sign {

enum IoErrorNumber : uint16_t {
  errorFileNotFound = 2,
  errorPathNotFound = 3,
  errorTooManyOpenFiles = 4,
  errorAccessDenied = 5,
  errorWriteFailed = 101, // a write or the close of a written file failed
  errorNotBound = 102,
  errorNotOpen = 103,
  errorNotOpenForInput = 104,  // a read of a stream open for writing
  errorNotOpenForOutput = 105, // a write to a stream open for reading
  // Device and medium failures, one number for each system code from
  // write-protected to general failure.
  errorWriteProtected = 150,
  errorBadUnit = 151,
  errorNotReady = 152,
  errorGeneralFailure = 162,
};

} // namespace sign
