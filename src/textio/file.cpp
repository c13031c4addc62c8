// Streams bound to files: opening, refilling, writing out and releasing a
// handle through the platform layer, and turning its failures into I/O
// error numbers.
#include "error_number.h"
#include "textio/internal.h"

namespace {

constexpr char directorySeparator = '/';

void fixSeparators(char* name) {
  for (; *name != 0; ++name)
    if (*name == '/' || *name == '\\')
      *name = directorySeparator;
}

// The platform's code for the call that just failed becomes the pending
// I/O error number.
void takePlatformError() {
  lastSystemError = osLastError();
  mapSystemError();
}

void fileOpen(TextStream& stream, bool forWriting) {
  fixSeparators(stream.name);
  stream.handle = noHandle;
  stream.mode = forWriting ? modeOutput : modeInput;
  if (stream.name[0] == 0) {
    stream.handle = forWriting ? stdOutHandle : stdInHandle;
    return;
  }
  stream.handle = osOpenFile(stream.name, forWriting);
  if (stream.handle == noHandle)
    takePlatformError();
}

int32_t fileRead(int32_t handle, uint8_t* place, int32_t count) {
  const int32_t got = osReadFile(handle, place, count);
  if (got >= 0)
    return got;
  // A pipe whose writer has gone is at its end, not broken.
  if (osLastError() != systemBrokenPipe)
    takePlatformError();
  return 0;
}

int32_t fileWrite(int32_t handle, const uint8_t* place, int32_t count) {
  const int32_t put = osWriteFile(handle, place, count);
  if (put >= 0)
    return put;
  takePlatformError();
  return 0;
}

// A console is never closed; true when the handle was released cleanly.
bool fileClose(int32_t handle) { return isCharDevice(handle) || osCloseHandle(handle); }

} // namespace

void mapSystemError() {
  const uint32_t code = lastSystemError;
  if (code >= systemWriteProtected && code <= systemGeneralFailure)
    pendingIoError = static_cast<uint16_t>(code - systemWriteProtected + errorWriteProtected);
  else if (code == systemSharingViolation || code == systemDirectoryNotEmpty ||
           code == systemAlreadyExists)
    pendingIoError = errorAccessDenied;
  else
    pendingIoError = static_cast<uint16_t>(code);
  lastSystemError = 0;
}

bool isCharDevice(int32_t handle) { return osIsCharDevice(handle); }

int32_t fileStdHandle(StdHandle which) {
  const int32_t handle = osStdHandle(which);
  if (handle == noHandle)
    takePlatformError();
  return handle;
}

void fileOpenSlot(TextStream& stream) {
  if (stream.mode != modeInput && stream.mode != modeOutput) {
    pendingIoError = errorNotBound;
    return;
  }
  const bool forWriting = stream.mode == modeOutput;
  fileOpen(stream, forWriting);
  stream.closeSlot = fileCloseSlot;
  stream.flushSlot = nullptr;
  if (!forWriting) {
    stream.transferSlot = fileReadSlot;
    return;
  }
  stream.transferSlot = fileWriteSlot;
  if (pendingIoError == 0 && isCharDevice(stream.handle))
    stream.flushSlot = fileWriteSlot;
}

void fileReadSlot(TextStream& stream) {
  stream.bufferEnd = fileRead(stream.handle, stream.bufferData, stream.bufferSize);
  stream.bufferPos = 0;
}

// Bytes that were not written are dropped with the rest of the buffer.
void fileWriteSlot(TextStream& stream) {
  if (stream.bufferPos == 0)
    return;
  if (fileWrite(stream.handle, stream.bufferData, stream.bufferPos) != stream.bufferPos)
    pendingIoError = errorShortWrite;
  stream.bufferPos = 0;
}

// A file that was written may report at its close that not all its bytes
// reached it; that is a failed write like any other, unless an earlier
// failure is pending already. The handle is gone either way.
void fileCloseSlot(TextStream& stream) {
  if (!fileClose(stream.handle) && stream.mode == modeOutput && pendingIoError == 0)
    pendingIoError = errorShortWrite;
  stream.handle = noHandle;
}
