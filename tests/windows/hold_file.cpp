// A helper of the Windows build's tests: holds the named file open with
// share mode 0, as another Windows program would, until its standard input
// ends. It writes "held" and a line end once it has the file, and ends with
// the system error code when it cannot open it.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2)
    return ERROR_BAD_ARGUMENTS;
  const HANDLE file =
      CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return static_cast<int>(GetLastError());
  DWORD count = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\r\n", 6, &count, nullptr);
  char rest[64];
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), rest, sizeof rest, &count, nullptr) != FALSE &&
         count > 0)
    continue;
  CloseHandle(file);
  return 0;
}
