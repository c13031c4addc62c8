// The streams' operating-system calls over the Windows file and console
// calls. The system error codes the streams know are the Windows codes, so
// the code GetLastError gives goes up unchanged; only a write that takes
// nothing without an error is given one, a failure of the system, and
// standard output on the file to be read is written no more, a sharing
// violation.
#include "platform/platform.h"
#include "platform/write_whole.h"

#include <windows.h>

namespace sign {

namespace {

uint32_t lastFailedCallCode;

// What start-up found: each standard handle, and the code of the failure
// when it could not be had.
HANDLE standardHandles[3];
uint32_t standardRefusals[3];

// The streams hold a handle as its 32-bit number.
HANDLE handleOf(int32_t handle) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

int32_t numberOf(HANDLE handle) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(handle)); }

// The name of the file last opened for reading, kept whether or not its
// open succeeded (empty when it is too long to keep), and whether standard
// output was found to write to it.
char nameToRead[MAX_PATH];
enum class OutputOnInput : uint8_t { notLookedAt, no, yes };
OutputOnInput outputOnInput;

// Whether standard output writes to the file to be read: a file of the
// same volume and the same index there. The name is opened for no access
// at all, which no share mode of another open refuses, so the file is
// found while the shell that redirected standard output onto it holds it.
// The look is made before the first write of standard output, which a
// good run never makes.
bool writesToFileToRead(HANDLE output) {
  BY_HANDLE_FILE_INFORMATION written;
  if (nameToRead[0] == 0 || GetFileType(output) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(output, &written) == FALSE)
    return false;
  const HANDLE file =
      CreateFileA(nameToRead, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION read;
  const bool same = GetFileInformationByHandle(file, &read) != FALSE &&
                    read.dwVolumeSerialNumber == written.dwVolumeSerialNumber &&
                    read.nFileIndexHigh == written.nFileIndexHigh &&
                    read.nFileIndexLow == written.nFileIndexLow;
  CloseHandle(file);
  return same;
}

bool isWrittenNoMore(int32_t handle) {
  const HANDLE output = standardHandles[stdOutput];
  if (handleOf(handle) != output || output == INVALID_HANDLE_VALUE)
    return false;
  if (outputOnInput == OutputOnInput::notLookedAt)
    outputOnInput = writesToFileToRead(output) ? OutputOnInput::yes : OutputOnInput::no;
  return outputOnInput == OutputOnInput::yes;
}

int32_t failWithLastError() {
  lastFailedCallCode = GetLastError();
  return -1;
}

// A failed write that leaves no code took nothing, which the shared rule
// makes a failure of the system as well.
WrittenPart writePart(int32_t handle, const uint8_t* place, int32_t count) {
  DWORD put = 0;
  if (WriteFile(handleOf(handle), place, static_cast<DWORD>(count), &put, nullptr) == FALSE)
    return {0, GetLastError()};
  return {static_cast<int32_t>(put), 0};
}

} // namespace

const char osDirectorySeparator = '\\';

// A missing standard handle is null, and a call on it fails as any other
// call on a bad handle does; only a failed GetStdHandle is kept apart.
void osStartUp() {
  constexpr DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    standardHandles[i] = GetStdHandle(which[i]);
    standardRefusals[i] = standardHandles[i] == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  }
}

int32_t osStdHandle(StdHandle which) {
  if (standardHandles[which] == INVALID_HANDLE_VALUE) {
    lastFailedCallCode = standardRefusals[which];
    return -1;
  }
  return numberOf(standardHandles[which]);
}

// Share mode 0 holds the file alone: while the program has it, every other
// open of it fails, and an open of a file that another process has open,
// standard output's file among them, fails with a sharing violation before
// CREATE_ALWAYS empties it. The handle may be inherited by a child process,
// as the streams' open of a file on Windows has always made it; the program
// starts none, so no run shows it.
int32_t osOpenFile(const char* name, bool forWriting) {
  if (!forWriting) {
    size_t length = 0;
    for (; name[length] != 0 && length < sizeof nameToRead - 1; ++length)
      nameToRead[length] = name[length];
    nameToRead[name[length] == 0 ? length : 0] = 0;
    outputOnInput = OutputOnInput::notLookedAt;
  }
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const HANDLE file =
      CreateFileA(name, forWriting ? GENERIC_WRITE : GENERIC_READ, 0, &inheritable,
                  forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return failWithLastError();
  return numberOf(file);
}

int32_t osReadFile(int32_t handle, uint8_t* place, int32_t count) {
  DWORD got = 0;
  if (ReadFile(handleOf(handle), place, static_cast<DWORD>(count), &got, nullptr) == FALSE)
    return failWithLastError();
  return static_cast<int32_t>(got);
}

int32_t osWriteFile(int32_t handle, const uint8_t* place, int32_t count) {
  if (isWrittenNoMore(handle)) {
    lastFailedCallCode = systemSharingViolation;
    return -1;
  }
  const uint32_t failure = writeWhole(handle, place, count, writePart);
  if (failure != 0) {
    lastFailedCallCode = failure;
    return -1;
  }
  return count;
}

bool osCloseHandle(int32_t handle) {
  if (CloseHandle(handleOf(handle)) != FALSE)
    return true;
  failWithLastError();
  return false;
}

bool osIsCharDevice(int32_t handle) { return GetFileType(handleOf(handle)) == FILE_TYPE_CHAR; }

uint32_t osLastError() { return lastFailedCallCode; }

void osExit(int status) { ExitProcess(static_cast<UINT>(status)); }

} // namespace sign
