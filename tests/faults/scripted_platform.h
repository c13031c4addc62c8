// A scripted stand-in for the platform layer: a few named files in memory
// and the three standard handles, where the k-th open, read, write or
// close, or that one and every later one of its kind, can be made to fail
// with a chosen system code, a read to report a short count and a write to
// take only part of its bytes, and a standard handle can be one that
// start-up could not take. It reports upward what the real layer would
// report: the real one retries an interrupted call and finishes a partial
// write itself, failing only when the system takes no more, so an
// interrupted call is not scripted here and a write that takes part of
// its bytes then fails (tests/unit/platform_test.cpp covers the real
// layer's own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scripted {

enum Call { callOpen, callRead, callWrite, callClose, callKinds };

// Handles 0, 1 and 2 are the standard input, output and error; files
// opened later get 3 and up.
constexpr int32_t firstFileHandle = 3;

// A fresh world: no files, an empty standard input, standard output and
// error not character devices, nothing scripted, every count at 0.
void reset();

// Creates or replaces a file; one marked a character device is not
// emptied when it is opened for writing.
void putFile(std::string_view name, std::string_view bytes, bool charDevice = false);
std::string fileBytes(std::string_view name);
// The bytes of the file, or nothing when there is no such file.
std::optional<std::string> fileIfAny(std::string_view name);

void setStdoutConsole(bool console);
std::string stdoutBytes();
std::string stderrBytes();

// The nth call of a kind (1 for the first since reset) fails with code,
// or, for a read, moves at most count bytes and reports what it moved; a
// write moves at most count bytes and fails when they are not all of its
// bytes. A persistent script acts on every later call of the kind too.
// Where two scripts match a call, the one given first acts.
void failCall(Call call, int nth, uint32_t code, bool persistent = false);
void shortCall(Call call, int nth, int32_t count, bool persistent = false);

// The standard handle is -1, as for a descriptor that was closed at
// start-up and could not be taken, for the reason code.
void refuseStdHandle(int32_t handle, uint32_t code);

int callsMade(Call call);
// Whether a handle that was opened is still held.
bool isHeld(int32_t handle);

// Called by osExit in place of its own report, for a test that looks at the
// world itself after the run or takes the run back with a long jump; if it
// returns, the process ends with the status.
using ExitHook = void (*)(int status);
void setExitHook(ExitHook hook);

// What osExit writes to standard error before the process ends with the
// status, so that a death test can match the whole outcome: the status,
// "sign.out" (or "none") and standard output, bytes escaped and every
// address of a failure message shown as $XXXXXXXX.
std::string outcome(int status, std::optional<std::string_view> signOut, std::string_view output,
                    std::string_view errors = {});

} // namespace scripted
