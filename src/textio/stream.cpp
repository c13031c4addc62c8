// Binding, opening, flushing and closing streams, and the five standard
// streams that live for the whole run.
#include "error_number.h"
#include "textio/internal.h"

TextStream INPUT;
TextStream OUTPUT;
TextStream ERROUTPUT;
TextStream STDOUT;
TextStream STDERR;

uint16_t pendingIoError;
uint32_t lastSystemError;
int32_t stdInHandle;
int32_t stdOutHandle;
int32_t stdErrHandle;

namespace {

// Every stream ends its lines with CR LF.
constexpr uint8_t lineBreakStyle = 1;
constexpr uint8_t lineEnds[3][4] = {{1, 10}, {2, 13, 10}, {1, 13}};

void openStream(TextStream& stream, int32_t mode) {
  if (stream.mode == modeInput || stream.mode == modeOutput)
    closeStream(stream);
  else if (stream.mode != modeClosed) {
    pendingIoError = errorNotBound;
    return;
  }
  stream.mode = mode;
  stream.bufferPos = 0;
  stream.bufferEnd = 0;
  stream.openSlot(stream);
  if (pendingIoError != 0)
    stream.mode = modeClosed;
}

bool isStdHandle(int32_t handle) {
  return handle == stdInHandle || handle == stdOutHandle || handle == stdErrHandle;
}

} // namespace

// The one place that decides what a misused stream leaves: the number for
// a stream open the other way, or for one that is not open.
bool readyToRead(const TextStream& stream) {
  if (pendingIoError != 0)
    return false;
  if (stream.mode == modeInput)
    return true;
  pendingIoError = stream.mode == modeOutput ? errorNotOpenForInput : errorNotOpen;
  return false;
}

bool readyToWrite(const TextStream& stream) {
  if (pendingIoError != 0)
    return false;
  if (stream.mode == modeOutput)
    return true;
  pendingIoError = stream.mode == modeInput ? errorNotOpenForOutput : errorNotOpen;
  return false;
}

// Whatever the record held is forgotten, not closed or written out.
void bindStream(TextStream& stream, std::string_view name) {
  stream = TextStream{};
  stream.handle = noHandle;
  stream.mode = modeClosed;
  stream.bufferSize = streamBufferSize;
  stream.bufferData = stream.inlineBuffer;
  stream.openSlot = fileOpenSlot;
  for (int i = 0; i < 4; ++i)
    stream.lineEnd[i] = lineEnds[lineBreakStyle][i];
  name.copy(stream.name, sizeof stream.name - 1);
}

void bindConsole(TextStream& stream, int32_t mode, int32_t handle) {
  bindStream(stream, "");
  stream.handle = handle;
  stream.mode = mode;
  stream.closeSlot = fileCloseSlot;
  if (mode == modeInput) {
    stream.transferSlot = fileReadSlot;
    return;
  }
  stream.transferSlot = fileWriteSlot;
  if (isCharDevice(handle))
    stream.flushSlot = fileWriteSlot;
}

void bindConsoleStreams() {
  pendingIoError = 0;
  lastSystemError = 0;
  stdInHandle = fileStdHandle(stdInput);
  stdOutHandle = fileStdHandle(stdOutput);
  stdErrHandle = fileStdHandle(stdError);
  bindConsole(INPUT, modeInput, stdInHandle);
  bindConsole(OUTPUT, modeOutput, stdOutHandle);
  bindConsole(ERROUTPUT, modeOutput, stdErrHandle);
  bindConsole(STDOUT, modeOutput, stdOutHandle);
  bindConsole(STDERR, modeOutput, stdErrHandle);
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
void closeStream(TextStream& stream) {
  if (pendingIoError != 0)
    return;
  if (stream.mode != modeInput && stream.mode != modeOutput) {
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
