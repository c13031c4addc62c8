// Binding, opening, flushing and closing streams, and the three
// program-wide streams that live for the whole run.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "textio/internal.h"
#include "textio/io_error_number.h"

namespace sign {

TextStream inputStream;
TextStream answerStream;
TextStream standardOutput;

uint16_t pendingIoError;
uint32_t lastSystemError;
int32_t stdInHandle;
int32_t stdOutHandle;
int32_t stdErrHandle;

namespace {

// A stream that is open is closed first; when that close fails, the
// stream is left closed and nothing more is opened.
void openStream(TextStream& stream, int32_t mode) {
  if (isOpen(stream)) {
    closeStream(stream);
    if (pendingIoError != 0)
      return;
  } else if (stream.mode != modeClosed) {
    pendingIoError = errorNotBound;
    return;
  }
  stream.mode = mode;
  stream.bufferPos = 0;
  stream.bufferEnd = 0;
  stream.mayTakeLF = false;
  stream.openSlot(stream);
  if (pendingIoError != 0)
    stream.mode = modeClosed;
}

bool isStdHandle(int32_t handle) {
  return handle == stdInHandle || handle == stdOutHandle || handle == stdErrHandle;
}

} // namespace

// Whatever the record held is forgotten, not closed or written out. The
// fields in front of the name are cleared; the bytes of the name past its
// end and those of the buffer are never read before they are written, and
// clearing them would cost more than the rest of the bind.
void bindStream(TextStream& stream, std::string_view name) {
  std::memset(&stream, 0, offsetof(TextStream, name));
  stream.handle = noHandle;
  stream.mode = modeClosed;
  stream.bufferSize = streamBufferSize;
  stream.bufferData = stream.inlineBuffer;
  stream.openSlot = fileOpenSlot;
  // Every stream ends its lines with CR LF.
  stream.lineEnd[0] = 2;
  stream.lineEnd[1] = CR;
  stream.lineEnd[2] = LF;
  const size_t length = std::min(name.size(), sizeof stream.name - 1);
  std::memcpy(stream.name, name.data(), length);
  stream.name[length] = 0;
}

void bindConsole(TextStream& stream, int32_t mode, int32_t handle) {
  bindStream(stream, "");
  stream.handle = handle;
  stream.mode = mode;
  attachHandle(stream);
}

void bindConsoleStreams() {
  pendingIoError = 0;
  lastSystemError = 0;
  stdInHandle = takeStdHandle(stdInput);
  stdOutHandle = takeStdHandle(stdOutput);
  stdErrHandle = takeStdHandle(stdError);
  bindConsole(inputStream, modeInput, stdInHandle);
  bindConsole(answerStream, modeOutput, stdOutHandle);
  bindConsole(standardOutput, modeOutput, stdOutHandle);
}

void openForReading(TextStream& stream) {
  if (pendingIoError == 0)
    openStream(stream, modeInput);
}

void openForWriting(TextStream& stream) {
  if (pendingIoError == 0)
    openStream(stream, modeOutput);
}

void flushStream(TextStream& stream) {
  if (readyToWrite(stream))
    stream.transferSlot(stream);
}

// A failed final write still releases the handle and closes the stream.
// A standard handle is never released, whatever it holds: start-up took it
// once for the whole process, and the streams bound to it do not own it.
// fileCloseSlot keeps a character device open as well, which is another
// rule: it goes by the kind of file, and keeps a console opened by name.
void closeStream(TextStream& stream) {
  if (pendingIoError != 0)
    return;
  if (!isOpen(stream)) {
    pendingIoError = errorNotOpen;
    return;
  }
  if (stream.mode == modeOutput)
    stream.transferSlot(stream);
  if (!isStdHandle(stream.handle))
    stream.closeSlot(stream);
  stream.mode = modeClosed;
  stream.bufferPos = 0;
  stream.bufferEnd = 0;
}

} // namespace sign
