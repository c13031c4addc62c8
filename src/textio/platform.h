// The operating-system layer under the text streams. Only platform.cpp
// talks to the operating system; everything above it sees handles, byte
// counts and the platform's system error codes.
#pragma once

#include <cstdint>

// System error codes as the streams know them. The native errors of the
// operating system are turned into these in one place, platform.cpp.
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

// Takes every closed standard descriptor, so that no file opened later can
// get one, and keeps a write refused by a closed pipe or the file-size
// limit an ordinary failed write; called first of all.
void osStartUp();

// -1 for a standard descriptor that was closed at start-up and could not be
// taken; osLastError() then tells why.
int32_t osStdHandle(StdHandle which);

// Opens a file for reading (it must exist) or for writing (created when
// missing, emptied when present), held by no one else: not locked by
// another process, and not the file of standard output or standard error.
// Returns -1 on failure; osLastError() then tells why.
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
