// The checks that end a run which has gone wrong, and the two numbers that
// belong to them; checkIo ends it with the I/O error number a stream
// operation left.
#pragma once

#include <cstdint>

#include "machine/check_attributes.h"

namespace sign {

// The run-time error numbers of the number line test's own checks.
enum CheckErrorNumber : uint16_t {
  errorOutOfRange = 201, // an index outside its array, a value outside 16 bits
  errorOverflow = 215,   // a 32-bit addition, subtraction or multiplication
};

// The checks end the run and never return; CHECK_ROUTINE says why they are
// declared as returning.
CHECK_ROUTINE void rangeError();
CHECK_ROUTINE void overflowError();
// Returns at once unless the stream operation just made left an I/O error.
// An inlined test would put the check's own name and line on the failure
// address, so it stays a routine of its own.
CHECK_ROUTINE void checkIo();

} // namespace sign
