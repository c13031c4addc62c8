// The run-time error numbers with which a run can end: the number the
// failure message shows, whose low 8 bits are the exit status.
#pragma once

#include <cstdint>

enum ErrorNumber : uint16_t {
  // Left by the streams when an open, read or write fails or a stream is
  // misused; the driver's checks take them from pendingIoError.
  errorFileNotFound = 2,
  errorPathNotFound = 3,
  errorTooManyOpenFiles = 4,
  errorAccessDenied = 5,
  errorShortWrite = 101, // fewer bytes written than were in the buffer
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

  // The checks of the number test.
  errorOutOfRange = 201, // an index outside its array, a value outside 16 bits
  errorOverflow = 215,   // a 32-bit addition, subtraction or multiplication
};
