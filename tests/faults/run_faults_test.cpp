// Whole runs of the program over a platform layer that fails on cue. Each
// run ends in osExit, which hands the status, "sign.out", standard output
// and standard error to the death test that ran it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "../printed_names.h"
#include "../system_codes.h"
#include "checks/checks.h"
#include "platform/platform.h"
#include "scripted_platform.h"
#include "startup/run_program.h"
#include "textio/io_error_number.h"
#include "textio/textio.h"

using namespace sign;

namespace {

using scripted::Call;
using scripted::callClose;
using scripted::callOpen;
using scripted::callRead;
using scripted::callWrite;
using testing::Eq;
using testing::ExitedWithCode;

// The masked failure message with `callers` caller lines: 2 for a check
// in the number test, 1 for one in the driver.
std::string message(int number, int callers) {
  std::string text = "Runtime error " + std::to_string(number) + " at $XXXXXXXX\r\n  $XXXXXXXX\r\n";
  for (int i = 0; i < callers; ++i)
    text += "  $XXXXXXXX\r\n";
  return text + "\r\n";
}

std::string outcome(int status, std::optional<std::string_view> signOut,
                    std::string_view output = {}) {
  return scripted::outcome(status, signOut, output);
}

class RunFaults : public testing::Test {
protected:
  void SetUp() override { scripted::reset(); }
};

template <typename Row>
class RunFaultsWith : public RunFaults, public testing::WithParamInterface<Row> {};

constexpr std::string_view threeLines = "187\r\n1000\r\n170\r\n";
// Answered YES, NO, YES.
constexpr std::string_view threeAnswers = "YES\r\nNO\r\nYES\r\n";

TEST_F(RunFaults, RunWithoutFaultsAnswersAllThree) {
  scripted::putFile("sign.in", threeLines);
  EXPECT_EXIT(runProgram(), ExitedWithCode(0), Eq(outcome(0, threeAnswers)));
}

using FailedOpen = RunFaultsWith<std::tuple<SystemCode, int>>;

// A failed open of either file ends the run in the driver, before
// "sign.out" is made; a number above 255 is shown in full while the status
// is its low 8 bits.
TEST_P(FailedOpen, EndsTheRunWithItsNumber) {
  const auto& [row, nth] = GetParam();
  scripted::putFile("sign.in", threeLines);
  scripted::failCall(callOpen, nth, row.code);
  EXPECT_EXIT(runProgram(), ExitedWithCode(row.number % 256),
              Eq(outcome(row.number % 256, std::nullopt, message(row.number, 1))));
}

// The first open is that of "sign.in", the second that of "sign.out".
std::string openName(const testing::TestParamInfo<std::tuple<SystemCode, int>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == 1 ? "_signIn" : "_signOut");
}

INSTANTIATE_TEST_SUITE_P(, FailedOpen,
                         testing::Combine(testing::ValuesIn(systemCodes), testing::Values(1, 2)),
                         openName);

INSTANTIATE_TEST_SUITE_P(AboveAByte, FailedOpen,
                         testing::Combine(testing::Values(SystemCode{"code300", 300, 300}),
                                          testing::Values(1, 2)),
                         openName);

using FailedRead = RunFaultsWith<std::tuple<SystemCode, int>>;

// The first line fills the first read exactly, so the second line's read
// is the one that fails: its number stays pending through the end-of-line
// test and is caught after the line is skipped. A broken pipe reads as
// the end of the input instead, and the empty line ends the run with 201.
TEST_P(FailedRead, EndsTheRunAfterTheLineIsSkipped) {
  const auto& [row, nth] = GetParam();
  std::string firstLine;
  for (int i = 0; i < 127; ++i)
    firstLine += "17";
  const std::string input = firstLine + "\r\n" + "17\r\n17\r\n";
  ASSERT_EQ(firstLine.size() + 2, 256U);
  scripted::putFile("sign.in", input);
  scripted::failCall(callRead, nth, row.code);
  const int number = row.code == systemBrokenPipe ? int{errorOutOfRange} : row.number;
  EXPECT_EXIT(runProgram(), ExitedWithCode(number),
              Eq(outcome(number, nth == 1 ? "" : "YES\r\n", message(number, 2))));
}

INSTANTIATE_TEST_SUITE_P(, FailedRead,
                         testing::Combine(testing::ValuesIn(systemCodes), testing::Values(1, 2)),
                         [](const testing::TestParamInfo<std::tuple<SystemCode, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_read" +
                                  std::to_string(std::get<1>(info.param));
                         });

struct WriteOrCloseRow {
  const char* name;
  bool signOutIsADevice;
  Call call;
  int nth;
  int32_t shortCount; // -1: the call fails
  int status;
  std::string_view signOut;
  std::string output;
};

void PrintTo(const WriteOrCloseRow& row, std::ostream* out) { *out << row.name; }

using FailedWriteOrClose = RunFaultsWith<WriteOrCloseRow>;

TEST_P(FailedWriteOrClose, EndsWith101WhereAnAnswerMayBeLost) {
  const WriteOrCloseRow& row = GetParam();
  scripted::putFile("sign.in", threeLines);
  if (row.signOutIsADevice)
    scripted::putFile("sign.out", "", true);
  if (row.shortCount < 0)
    scripted::failCall(row.call, row.nth, systemGeneralFailure);
  else
    scripted::shortCall(row.call, row.nth, row.shortCount);
  EXPECT_EXIT(runProgram(), ExitedWithCode(row.status),
              Eq(outcome(row.status, row.signOut, row.output)));
}

// The answers wait in the buffer of "sign.out" until it is closed, so a
// write there that fails or falls short leaves 101 from the driver. A file
// system may report at the close that written bytes did not all reach the
// file: for "sign.out" that is a failed write, while a failed close of
// "sign.in" is not reported. On a character device each answer is written
// at its line end, so the failure comes from inside the number test.
INSTANTIATE_TEST_SUITE_P(
    , FailedWriteOrClose,
    testing::Values(WriteOrCloseRow{"writeClosingSignOut", false, callWrite, 1, -1,
                                    errorWriteFailed, "", message(errorWriteFailed, 1)},
                    WriteOrCloseRow{"shortWriteClosingSignOut", false, callWrite, 1, 7,
                                    errorWriteFailed, "YES\r\nNO", message(errorWriteFailed, 1)},
                    WriteOrCloseRow{"closeOfSignOut", false, callClose, 2, -1, errorWriteFailed,
                                    threeAnswers, message(errorWriteFailed, 1)},
                    WriteOrCloseRow{"closeOfSignIn", false, callClose, 1, -1, 0, threeAnswers, ""},
                    WriteOrCloseRow{"answerOnACharacterDevice", true, callWrite, 2, -1,
                                    errorWriteFailed, "YES\r\n", message(errorWriteFailed, 2)}),
    [](const testing::TestParamInfo<WriteOrCloseRow>& info) {
      return std::string(info.param.name);
    });

struct HandleRow {
  int32_t handle;
  std::string output;
};

void PrintTo(const HandleRow& row, std::ostream* out) { *out << "standard handle " << row.handle; }

using StandardHandleNotTaken = RunFaultsWith<HandleRow>;

// A standard descriptor that was closed and could not be taken at start-up
// would be given to the first file opened: the driver's first check ends
// the run before anything is opened, and a message to a standard output
// that is not there is lost.
TEST_P(StandardHandleNotTaken, EndsTheRunBeforeAnyOpen) {
  const HandleRow& row = GetParam();
  scripted::putFile("sign.in", threeLines);
  scripted::refuseStdHandle(row.handle, systemTooManyOpenFiles);
  EXPECT_EXIT(runProgram(), ExitedWithCode(errorTooManyOpenFiles),
              Eq(outcome(errorTooManyOpenFiles, std::nullopt, row.output)));
}

const char* const handleNames[] = {"input", "output", "error"};

INSTANTIATE_TEST_SUITE_P(, StandardHandleNotTaken,
                         testing::Values(HandleRow{0, message(errorTooManyOpenFiles, 1)},
                                         HandleRow{1, ""},
                                         HandleRow{2, message(errorTooManyOpenFiles, 1)}),
                         [](const testing::TestParamInfo<HandleRow>& info) {
                           return std::string(handleNames[info.param.handle]);
                         });

struct MessageRow {
  const char* name;
  bool console;
  int nth; // 1: the answers, 2 and on: the message
  std::string_view signOut;
  std::string output;
};

void PrintTo(const MessageRow& row, std::ostream* out) { *out << row.name; }

using FailedWriteAroundTheMessage = RunFaultsWith<MessageRow>;

TEST_P(FailedWriteAroundTheMessage, AnswersComeBeforeTheMessage) {
  const MessageRow& row = GetParam();
  scripted::setStdoutConsole(row.console);
  scripted::putFile("sign.in", "187\r\n1000\r\n12\r\n");
  scripted::failCall(callWrite, row.nth, systemGeneralFailure);
  EXPECT_EXIT(runProgram(), ExitedWithCode(errorOutOfRange),
              Eq(outcome(errorOutOfRange, row.signOut, row.output)));
}

const std::string fullMessage = message(errorOutOfRange, 2);

// The answers reach "sign.out" before the message is written, so a console
// that blocks the message cannot hold them back. A console takes the
// message line by line: a failed line skips the rest of it. Any other
// standard output gets it from its buffer after "sign.out" is flushed. The
// status stays the run's own, and a failed write on one side does not keep
// the other back; the message names a failed write of the answers.
INSTANTIATE_TEST_SUITE_P(
    , FailedWriteAroundTheMessage,
    testing::Values(MessageRow{"consoleAnswers", true, 1, "", message(errorWriteFailed, 2)},
                    MessageRow{"consoleMessageLine1", true, 2, "YES\r\nNO\r\n", ""},
                    MessageRow{"consoleMessageLine2", true, 3, "YES\r\nNO\r\n",
                               fullMessage.substr(0, fullMessage.find('\n') + 1)},
                    MessageRow{"fileAnswers", false, 1, "", message(errorWriteFailed, 2)},
                    MessageRow{"fileMessage", false, 2, "YES\r\nNO\r\n", ""}),
    [](const testing::TestParamInfo<MessageRow>& info) { return std::string(info.param.name); });

} // namespace
