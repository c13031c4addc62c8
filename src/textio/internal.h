// What the streams share among themselves and the driver does not see: the
// standard handles, the platform's last error, the guards through which the
// reads and writes decide a misuse, and the file layer's slot operations.
#pragma once

#include "platform/platform.h"
#include "textio/io_error_number.h"
#include "textio/textio.h"

namespace sign {

// The handle of a stream that holds none (bound and not yet opened,
// closed, or whose open failed), which is also what the platform's opens
// give back when they fail.
constexpr int32_t noHandle = -1;

// The platform's code of a failed file call (osLastError), held until
// mapSystemError turns it into the pending number.
extern uint32_t lastSystemError;
extern int32_t stdInHandle;
extern int32_t stdOutHandle;
extern int32_t stdErrHandle;

// Whether the stream may be read (or written) now: false while a number is
// pending, and false with the number for the misuse left pending when the
// stream is open the other way (104, 105) or not open at all (103). The
// reads (isLineEnd, readChar and skipLine, through checkReadable) and the
// writes (writeString, writeUnsigned through it, endLine and flushStream)
// decide a misuse here. The opens (102 for a record never bound) and
// closeStream (103 for one open neither way) decide theirs themselves, as
// either mode is right for them; readBufferedLine decides none, and copies
// nothing where a read would fail. The guards are inline since every read
// and write of a line passes through them.
inline bool readyToRead(const TextStream& stream) {
  if (pendingIoError != 0)
    return false;
  if (stream.mode == modeInput)
    return true;
  pendingIoError = stream.mode == modeOutput ? errorNotOpenForInput : errorNotOpen;
  return false;
}

inline bool readyToWrite(const TextStream& stream) {
  if (pendingIoError != 0)
    return false;
  if (stream.mode == modeOutput)
    return true;
  pendingIoError = stream.mode == modeInput ? errorNotOpenForOutput : errorNotOpen;
  return false;
}

// Whether the stream is open, for reading or for writing.
inline bool isOpen(const TextStream& stream) {
  return stream.mode == modeInput || stream.mode == modeOutput;
}

// Installs the slots that move bytes through the stream's handle: a stream
// open for writing to a character device writes out at every line end.
void attachHandle(TextStream& stream);

void fileOpenSlot(TextStream& stream);
void fileCloseSlot(TextStream& stream);

// The file layer's view of a standard handle: noHandle, with the reason
// left pending, for one that start-up could not take.
int32_t takeStdHandle(StdHandle which);

void mapSystemError();

} // namespace sign
