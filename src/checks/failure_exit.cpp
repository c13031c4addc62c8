// The failure exit and the exit sequence, with the failure message that a
// failed run writes to standard output.
#include "checks/failure_exit.h"

#include <string_view>

#include "platform/platform.h"
#include "textio/io_error_number.h"
#include "textio/textio.h"

namespace sign {

namespace {

// Whether a failure is recorded is a field of its own: an address that the
// walk along the callers could not find is still a failure to report.
struct RunState {
  int exitStatus;
  bool failed;
  uint16_t failureNumber;
  const void* failureAddress;
  const CallFrame* failureFrame;
};

RunState runState;

struct AddressLine {
  char text[11]; // two blanks, '$' and eight hexadecimal digits
  std::string_view line() const { return {text, sizeof text}; }
  std::string_view digits() const { return {text + 3, 8}; }
};

AddressLine addressLine(const void* address) {
  AddressLine result = {{' ', ' ', '$'}};
  uint32_t value = linkTimeAddress(address);
  for (int i = 10; i >= 3; --i, value >>= 4)
    result.text[i] = "0123456789ABCDEF"[value & 15];
  return result;
}

// One line for each active call, innermost first, from the call made at
// the failure address on; none where the check's own call was not found.
// A console gets no more than a screenful; the chain must climb the stack,
// so a damaged one cannot loop.
void writeCallers(const CallFrame* current, const void* codeAddress) {
  if (current == nullptr)
    return;
  const bool toConsole = isCharDevice(standardOutput.handle);
  for (int count = 0;;) {
    const auto [returnAddress, caller] = returnOf(current, codeAddress);
    if (returnAddress == nullptr)
      return;
    writeString(standardOutput, addressLine(returnAddress).line());
    endLine(standardOutput);
    if (caller == nullptr)
      return;
    ++count;
    if ((count > 8 && toConsole) || count > 256)
      return;
    if (caller <= current)
      return;
    current = caller;
    codeAddress = returnAddress;
  }
}

void writeFailureMessage() {
  const AddressLine failure = addressLine(runState.failureAddress);
  writeString(standardOutput, "Runtime error ");
  writeUnsigned(standardOutput, runState.failureNumber);
  writeString(standardOutput, " at $");
  writeString(standardOutput, failure.digits());
  endLine(standardOutput);
  writeString(standardOutput, failure.line());
  endLine(standardOutput);
  writeCallers(runState.failureFrame, runState.failureAddress);
  endLine(standardOutput);
}

// A stream that is not open for writing has nothing to write out. The
// number an earlier operation left is taken first, since the stream does
// nothing while one is pending.
bool flushIfWriting(TextStream& stream) {
  if (stream.mode != modeOutput)
    return true;
  pendingIoError = 0;
  flushStream(stream);
  return pendingIoError == 0;
}

// Writes out every program-wide stream that is open for writing, the
// answers first, then standard output, and tells whether the answers' bytes
// were all written. The exit reports no failure of its own, so one
// stream's failed write does not keep the next one's bytes back.
bool flushOpenStreams() {
  const bool answersWritten = flushIfWriting(answerStream);
  flushIfWriting(standardOutput);
  return answersWritten;
}

} // namespace

// A process's first run finds the state so already; a test harness that
// makes many runs in one process finds it so at each start-up.
void startRunState() { runState = RunState{}; }

void failRun(uint16_t number, const void* address, const CallFrame* frame) {
  runState.failed = true;
  runState.failureNumber = number;
  runState.failureAddress = address;
  runState.failureFrame = frame;
  runState.exitStatus = number % 256;
  endRun();
}

// The answers reach "sign.out" before the message is written, so that a
// console that blocks the message cannot hold them back; the second flush
// writes out the message where standard output is no character device. No
// stream is closed: the process's end releases the files, each holding
// what was written out by then.
//
// "sign.out" that lacks answers to lines before the failure would pass for
// all of them, so its failed write is what the message names, at the
// failure's own addresses, which still tell the line; the status stays the
// failure's number.
void endRun() {
  const bool answersWritten = flushOpenStreams();
  if (runState.failed) {
    if (!answersWritten)
      runState.failureNumber = errorWriteFailed;
    // A failed write-out of standard output is taken too: the message is
    // still tried.
    pendingIoError = 0;
    writeFailureMessage();
    flushOpenStreams();
  }
  osExit(runState.exitStatus);
}

} // namespace sign
