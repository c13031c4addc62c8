// The operating-system layer under the text streams, one implementation
// for each operating system beside this header. Only they talk to the
// operating system; everything above them sees handles, byte counts and
// the system error codes below. What every implementation promises is
// written here once: a file it opens is held alone for as long as the
// program has it, and start-up takes the standard handles so that no file
// opened later can stand in for one of them.
#pragma once

#include <cstdint>

namespace sign {

// System error codes as the streams know them: Windows system error codes,
// which the streams' I/O error numbers follow (mapSystemError). The Windows
// implementation passes on the code the system gives; the POSIX one turns
// each native error into one of these, and its opening comment says where.
enum SystemError : uint32_t {
  systemFileNotFound = 2,
  systemPathNotFound = 3,
  systemTooManyOpenFiles = 4,
  systemAccessDenied = 5,
  systemWriteProtected = 19,
  systemBadUnit = 20,
  systemNotReady = 21,
  systemGeneralFailure = 31,
  systemSharingViolation = 32,
  systemBrokenPipe = 109,
  systemDirectoryNotEmpty = 145,
  systemAlreadyExists = 183,
};

enum StdHandle { stdInput, stdOutput, stdError };

// The separator of directories in a path, which every slash and backslash
// of a file name becomes before the name is opened.
extern const char osDirectorySeparator;

// Takes the standard handles, first of all. Where the system lets one be
// closed, its place is filled, so that no file opened later can get it;
// and a write that a closed pipe or a file-size limit refuses is an
// ordinary failed write, not the end of the process.
void osStartUp();

// -1 for a standard handle that start-up could not take; osLastError()
// then tells why.
int32_t osStdHandle(StdHandle which);

// Opens a file for reading (it must exist) or for writing (created when
// missing, emptied when present), held by no one else: not locked by
// another process, not the file of standard output or standard error nor,
// for reading, their pipe, and not what start-up took a closed standard
// handle with. Returns -1 on failure; osLastError() then tells why.
int32_t osOpenFile(const char* name, bool forWriting);

// Reads up to count bytes; 0 at end of file, -1 on failure.
int32_t osReadFile(int32_t handle, uint8_t* place, int32_t count);

// Writes all count bytes; returns count, or -1 when a write fails.
int32_t osWriteFile(int32_t handle, const uint8_t* place, int32_t count);

// Releases the handle, even when the close fails; it returns false then,
// and osLastError() tells why. For a file that was written, a failed close
// means its bytes may not all have reached it.
bool osCloseHandle(int32_t handle);

bool osIsCharDevice(int32_t handle);

// The system error code of the last failed call of this layer.
uint32_t osLastError();

[[noreturn]] void osExit(int status);

} // namespace sign
