// Each system code the platform layer names, with the I/O error number
// that an open or a read failing with it leaves. The streams' fault tests,
// the whole runs with a failed call, the fault sweep and the fuzzer all
// take their codes from here. A write that fails leaves 101 whatever its
// code, and a read that meets a broken pipe has met the end of the input
// and leaves no number.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "textio/io_error_number.h"

namespace sign {

struct SystemCode {
  const char* name;
  uint32_t code;
  uint16_t number;
};

constexpr SystemCode systemCodes[] = {
    {"fileNotFound", systemFileNotFound, errorFileNotFound},
    {"pathNotFound", systemPathNotFound, errorPathNotFound},
    {"tooManyOpenFiles", systemTooManyOpenFiles, errorTooManyOpenFiles},
    {"accessDenied", systemAccessDenied, errorAccessDenied},
    {"writeProtected", systemWriteProtected, errorWriteProtected},
    {"badUnit", systemBadUnit, errorBadUnit},
    {"notReady", systemNotReady, errorNotReady},
    {"generalFailure", systemGeneralFailure, errorGeneralFailure},
    {"sharingViolation", systemSharingViolation, errorAccessDenied},
    {"brokenPipe", systemBrokenPipe, 109},
    {"directoryNotEmpty", systemDirectoryNotEmpty, errorAccessDenied},
    {"alreadyExists", systemAlreadyExists, errorAccessDenied},
};

} // namespace sign
