// The scripted stand-in for the platform layer (src/platform/platform.h),
// linked in place of the operating system's own.
#include "scripted_platform.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "run_rules.h"

namespace scripted {

namespace {

// The bytes and the device mark outlive the handles on a file: closing one changes neither.
struct File {
  std::string name;
  std::string bytes;
  bool charDevice;
};

// A handle's number is its index in World::handles. Entries are released by clearing held and are
// never erased, so a number is not given out twice between resets.
struct Handle {
  int file; // index into World::files
  size_t readPos;
  bool held;
};

struct Script {
  Call call;
  int nth;
  bool persistent;
  // true: at most count bytes are moved. Only reads and writes heed this kind; an open or a close
  // counts the call and goes on as if unscripted.
  bool shortCount; // false: the call fails with code
  uint32_t code;
  int32_t count;
};

struct World {
  std::vector<File> files; // 0, 1 and 2 are the standard handles' own
  std::vector<Handle> handles;
  std::vector<Script> scripts;
  int calls[callKinds];
  uint32_t lastFailedCallCode;
  // 0 means the handle is not refused, so a refusal needs a code other than 0.
  uint32_t stdRefusals[firstFileHandle];
  ExitHook exitHook;
};

World world;

// The search starts past the three standard entries, so no name, not even "<stdout>", can reach
// them.
int findFile(std::string_view name) {
  for (size_t i = firstFileHandle; i < world.files.size(); ++i)
    if (world.files[i].name == name)
      return static_cast<int>(i);
  return -1;
}

// Counts the call and returns the script for it, if there is one.
const Script* nextCall(Call call) {
  // Counting comes before matching, so the first call is number 1, and calls that go on to fail
  // are counted too.
  const int nth = ++world.calls[call];
  for (const Script& script : world.scripts)
    if (script.call == call && (script.nth == nth || (script.persistent && nth > script.nth)))
      return &script;
  return nullptr;
}

// The pointer goes into the handles vector, so it holds only until the next open adds an entry.
Handle* heldHandle(int32_t handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= world.handles.size() ||
      !world.handles[handle].held)
    return nullptr;
  return &world.handles[handle];
}

// Returns -1 so that a caller can record the code and report the failure in one statement.
int32_t fail(uint32_t code) {
  world.lastFailedCallCode = code;
  return -1;
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put <= 0)
      return;
    text.remove_prefix(static_cast<size_t>(put));
  }
}

bool isHexDigit(char digit) {
  return (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
}

// The length test comes before the digits are read and keeps place + 8 inside the text: '$' and 8
// digits need 9 bytes.
bool isAddressAt(std::string_view text, size_t place) {
  if (text[place] != '$' || text.size() - place < 9)
    return false;
  for (size_t k = 1; k <= 8; ++k)
    if (!isHexDigit(text[place + k]))
      return false;
  return true;
}

std::string masked(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isAddressAt(text, i)) {
      result += "$XXXXXXXX";
      // With the loop's own step this passes 9 bytes, the '$' and its 8 digits.
      i += 8;
    } else {
      result += text[i];
    }
  }
  return result;
}

} // namespace

void reset() {
  // This drops the exit hook too, so a hook has to be set after the reset.
  world = World{};
  world.files = {{"<stdin>", "", false}, {"<stdout>", "", false}, {"<stderr>", "", false}};
  world.handles = {{0, 0, true}, {1, 0, true}, {2, 0, true}};
}

void putFile(std::string_view name, std::string_view bytes, bool charDevice) {
  const int found = findFile(name);
  if (found >= 0) {
    // Replacing in place keeps the file's index, so handles already open on it see the new bytes.
    world.files[found].bytes = bytes;
    world.files[found].charDevice = charDevice;
    return;
  }
  world.files.push_back({std::string(name), std::string(bytes), charDevice});
}

// A missing file and an empty one both give ""; fileIfAny tells them apart.
std::string fileBytes(std::string_view name) { return fileIfAny(name).value_or(std::string()); }

std::optional<std::string> fileIfAny(std::string_view name) {
  const int found = findFile(name);
  if (found < 0)
    return std::nullopt;
  return world.files[found].bytes;
}

void setStdoutConsole(bool console) { world.files[1].charDevice = console; }
std::string stdoutBytes() { return world.files[1].bytes; }
std::string stderrBytes() { return world.files[2].bytes; }

void failCall(Call call, int nth, uint32_t code, bool persistent) {
  world.scripts.push_back({call, nth, persistent, false, code, 0});
}

void shortCall(Call call, int nth, int32_t count, bool persistent) {
  world.scripts.push_back({call, nth, persistent, true, 0, count});
}

void setExitHook(ExitHook hook) { world.exitHook = hook; }

void refuseStdHandle(int32_t handle, uint32_t code) { world.stdRefusals[handle] = code; }

int callsMade(Call call) { return world.calls[call]; }

bool isHeld(int32_t handle) { return heldHandle(handle) != nullptr; }

std::string outcome(int status, std::optional<std::string_view> signOut, std::string_view output,
                    std::string_view errors) {
  std::optional<std::string> signOutBytes;
  if (signOut)
    signOutBytes = std::string(*signOut);
  return describedOutcome({status, signOutBytes, masked(output), std::string(errors)});
}

} // namespace scripted

namespace sign {

using namespace scripted;

const char osDirectorySeparator = '/';

void osStartUp() {}

// A refusal only changes what is returned here: the entry in World::handles stays held, and the
// request is not counted as a call.
int32_t osStdHandle(StdHandle which) {
  constexpr int32_t handles[] = {0, 1, 2};
  const int32_t handle = handles[which];
  if (world.stdRefusals[handle] != 0)
    return fail(world.stdRefusals[handle]);
  return handle;
}

// As platform.h promises, a file held through another handle is a sharing
// violation; and a missing file cannot be opened for reading.
int32_t osOpenFile(const char* name, bool forWriting) {
  // The script is consulted before anything is touched, so an open that is made to fail neither
  // creates the file nor empties it.
  const Script* script = nextCall(callOpen);
  if (script != nullptr && !script->shortCount)
    return fail(script->code);
  int file = findFile(name);
  for (const Handle& handle : world.handles)
    if (file >= firstFileHandle && handle.held && handle.file == file)
      return fail(systemSharingViolation);
  if (file < 0 && !forWriting)
    return fail(systemFileNotFound);
  if (file < 0) {
    putFile(name, "");
    // putFile appends the new entry, so its index has to be looked up again in place of the -1.
    file = findFile(name);
  } else if (forWriting && !world.files[file].charDevice) {
    world.files[file].bytes.clear();
  }
  world.handles.push_back({file, 0, true});
  return static_cast<int32_t>(world.handles.size() - 1);
}

int32_t osReadFile(int32_t handle, uint8_t* place, int32_t count) {
  const Script* script = nextCall(callRead);
  if (script != nullptr && !script->shortCount)
    return fail(script->code);
  Handle* held = heldHandle(handle);
  if (held == nullptr)
    return fail(systemGeneralFailure);
  const std::string& bytes = world.files[held->file].bytes;
  // At the end of the file this is 0, a successful read of nothing. With 8 bytes left, 256 asked
  // for and a script of 2, take is 8 here and then 2, and the next read goes on from the third
  // byte.
  size_t take = std::min(static_cast<size_t>(count), bytes.size() - held->readPos);
  if (script != nullptr)
    take = std::min(take, static_cast<size_t>(script->count));
  bytes.copy(reinterpret_cast<char*>(place), take, held->readPos);
  held->readPos += take;
  return static_cast<int32_t>(take);
}

// As platform.h promises, a write writes all its bytes or fails: one
// scripted short takes its part, as a full disk does, and then fails with
// the code a full disk gives.
int32_t osWriteFile(int32_t handle, const uint8_t* place, int32_t count) {
  const Script* script = nextCall(callWrite);
  if (script != nullptr && !script->shortCount)
    return fail(script->code);
  Handle* held = heldHandle(handle);
  if (held == nullptr)
    return fail(systemGeneralFailure);
  // A script of 100 puts 100 of 256 bytes and the call fails below; the same script on a 5-byte
  // write puts all 5 and the call succeeds.
  const int32_t put = script != nullptr ? std::min(count, script->count) : count;
  // Writes go to the end of the file's bytes, as handles keep no write position.
  world.files[held->file].bytes.append(reinterpret_cast<const char*>(place),
                                       static_cast<size_t>(put));
  if (put < count)
    return fail(systemGeneralFailure);
  return put;
}

// As on the real system, a close that fails has still released the handle.
bool osCloseHandle(int32_t handle) {
  const Script* script = nextCall(callClose);
  Handle* held = heldHandle(handle);
  if (held != nullptr)
    held->held = false;
  if (script != nullptr && !script->shortCount) {
    // The code is set by hand because the -1 from fail would turn into true in a bool function.
    world.lastFailedCallCode = script->code;
    return false;
  }
  // A handle that was already released, or never given out, fails here; a scripted code takes
  // precedence.
  if (held == nullptr) {
    world.lastFailedCallCode = systemGeneralFailure;
    return false;
  }
  return true;
}

bool osIsCharDevice(int32_t handle) {
  const Handle* held = heldHandle(handle);
  return held != nullptr && world.files[held->file].charDevice;
}

// Successful calls leave the code as it was, so it tells something only straight after a failure.
uint32_t osLastError() { return world.lastFailedCallCode; }

// Hands the whole outcome to the exit hook, or to a death test on standard
// error, then ends.
void osExit(int status) {
  if (world.exitHook != nullptr) {
    // A hook that jumps away never comes back here, so the process lives on for the next run.
    world.exitHook(status);
  } else {
    const std::optional<std::string> signOut = fileIfAny("sign.out");
    writeAll(STDERR_FILENO, outcome(status, signOut, stdoutBytes(), stderrBytes()));
  }
  // _exit runs no exit handlers or static destructors and flushes no stdio buffers; the report
  // above is not lost, since writeAll hands it straight to the system.
  _exit(status);
}

} // namespace sign
