// The program's enums as GoogleTest prints them: by name, so that a failed
// comparison of an error number or a stream mode reads as what it means. A
// value with no name prints as its number. A system code of the shared
// table prints as its name.
#pragma once

#include <ostream>

#include "system_codes.h"
#include "textio/io_error_number.h"
#include "textio/textio.h"

namespace sign {

struct IoErrorNumberName {
  IoErrorNumber number;
  const char* name;
};

constexpr IoErrorNumberName ioErrorNumberNames[] = {
    {errorFileNotFound, "errorFileNotFound"},
    {errorPathNotFound, "errorPathNotFound"},
    {errorTooManyOpenFiles, "errorTooManyOpenFiles"},
    {errorAccessDenied, "errorAccessDenied"},
    {errorWriteFailed, "errorWriteFailed"},
    {errorNotBound, "errorNotBound"},
    {errorNotOpen, "errorNotOpen"},
    {errorNotOpenForInput, "errorNotOpenForInput"},
    {errorNotOpenForOutput, "errorNotOpenForOutput"},
    {errorWriteProtected, "errorWriteProtected"},
    {errorBadUnit, "errorBadUnit"},
    {errorNotReady, "errorNotReady"},
    {errorGeneralFailure, "errorGeneralFailure"},
};

inline void PrintTo(IoErrorNumber number, std::ostream* out) {
  for (const IoErrorNumberName& named : ioErrorNumberNames)
    if (named.number == number) {
      *out << named.name;
      return;
    }
  *out << static_cast<unsigned>(number);
}

inline void PrintTo(const SystemCode& code, std::ostream* out) { *out << code.name; }

inline void PrintTo(StreamMode mode, std::ostream* out) {
  if (mode == modeClosed)
    *out << "modeClosed";
  else if (mode == modeInput)
    *out << "modeInput";
  else if (mode == modeOutput)
    *out << "modeOutput";
  else
    *out << "mode " << static_cast<int32_t>(mode);
}

// The pending number and a stream's mode as the enums they hold.
inline IoErrorNumber pendingNumber() { return static_cast<IoErrorNumber>(pendingIoError); }
inline StreamMode modeOf(const TextStream& stream) { return static_cast<StreamMode>(stream.mode); }

} // namespace sign
