// Streams bound to files: opening, refilling, writing out and releasing a
// handle through the platform layer, and turning its failures into I/O
// error numbers.
#include "textio/internal.h"
#include "textio/io_error_number.h"

namespace sign {

namespace {

void fixSeparators(char* name) {
  for (; *name != 0; ++name)
    if (*name == '/' || *name == '\\')
      *name = osDirectorySeparator;
}

// The platform's code for the call that just failed becomes the pending
// I/O error number.
void takePlatformError() {
  lastSystemError = osLastError();
  mapSystemError();
}

void openBoundFile(TextStream& stream, bool forWriting) {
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

int32_t readHandle(int32_t handle, uint8_t* place, int32_t count) {
  const int32_t got = osReadFile(handle, place, count);
  if (got >= 0)
    return got;
  // A pipe whose writer has gone is at its end, not broken.
  if (osLastError() != systemBrokenPipe)
    takePlatformError();
  return 0;
}

// A character device is never closed, however it was opened: a console
// opened by name is the console of the process's standard handles too.
// This goes by the kind of file; closeStream's test of the standard
// handles, the other rule, keeps what start-up took, whatever it is.
// False only when the handle was closed and the close failed.
bool releaseUnlessCharDevice(int32_t handle) {
  return isCharDevice(handle) || osCloseHandle(handle);
}

void fileReadSlot(TextStream& stream) {
  stream.bufferEnd = readHandle(stream.handle, stream.bufferData, stream.bufferSize);
  stream.bufferPos = 0;
}

// The platform writes all the bytes or fails. A failed write is 101
// whatever the system's code, since what it tells is that bytes are
// missing; those that were not written are dropped with the rest of the
// buffer.
void fileWriteSlot(TextStream& stream) {
  if (stream.bufferPos == 0)
    return;
  if (osWriteFile(stream.handle, stream.bufferData, stream.bufferPos) < 0)
    pendingIoError = errorWriteFailed;
  stream.bufferPos = 0;
}

// The device and medium failures, write-protected to general failure, are
// one block of codes and keep their order in one block of numbers; the
// codes from file not found to access denied are their numbers as they
// stand.
constexpr uint16_t deviceFailureNumber(uint32_t code) {
  return static_cast<uint16_t>(code - systemWriteProtected + errorWriteProtected);
}
static_assert(deviceFailureNumber(systemBadUnit) == errorBadUnit &&
              deviceFailureNumber(systemNotReady) == errorNotReady &&
              deviceFailureNumber(systemGeneralFailure) == errorGeneralFailure &&
              uint32_t{errorFileNotFound} == systemFileNotFound &&
              uint32_t{errorPathNotFound} == systemPathNotFound &&
              uint32_t{errorTooManyOpenFiles} == systemTooManyOpenFiles &&
              uint32_t{errorAccessDenied} == systemAccessDenied);

} // namespace

void mapSystemError() {
  const uint32_t code = lastSystemError;
  // The device and medium failures, apart from the codes below that name
  // a file's own state.
  if (code >= systemWriteProtected && code <= systemGeneralFailure)
    pendingIoError = deviceFailureNumber(code);
  // A file held by someone else, a directory that is not empty and a file
  // that is there already all mean that the file may not be had as asked,
  // which is what access denied tells the user.
  else if (code == systemSharingViolation || code == systemDirectoryNotEmpty ||
           code == systemAlreadyExists)
    pendingIoError = errorAccessDenied;
  // The others (file or path not found, too many open files, access
  // denied) are their own numbers, and a code nothing names is shown as it
  // is, so that the user can look it up.
  else
    pendingIoError = static_cast<uint16_t>(code);
  lastSystemError = 0;
}

bool isCharDevice(int32_t handle) { return osIsCharDevice(handle); }

int32_t takeStdHandle(StdHandle which) {
  const int32_t handle = osStdHandle(which);
  if (handle == noHandle)
    takePlatformError();
  return handle;
}

// The stream is open the way it is asked for by the time this is called.
void fileOpenSlot(TextStream& stream) {
  openBoundFile(stream, stream.mode == modeOutput);
  attachHandle(stream);
}

// The slots stay installed after a failed open; the stream is closed then,
// so none of them is called before a later open succeeds.
void attachHandle(TextStream& stream) {
  stream.closeSlot = fileCloseSlot;
  stream.flushSlot = nullptr;
  if (stream.mode == modeInput) {
    stream.transferSlot = fileReadSlot;
    return;
  }
  stream.transferSlot = fileWriteSlot;
  if (stream.handle != noHandle && isCharDevice(stream.handle))
    stream.flushSlot = fileWriteSlot;
}

// A file that was written may report at its close that not all its bytes
// reached it; that is a failed write like any other, unless an earlier
// failure is pending already. The handle is gone either way.
void fileCloseSlot(TextStream& stream) {
  if (!releaseUnlessCharDevice(stream.handle) && stream.mode == modeOutput && pendingIoError == 0)
    pendingIoError = errorWriteFailed;
  stream.handle = noHandle;
}

} // namespace sign
