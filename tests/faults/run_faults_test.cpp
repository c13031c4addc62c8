// Whole runs of the program over a platform layer that fails on cue. Each
// run ends in osExit, which hands the status, "sign.out", standard output
// and standard error to the death test that ran it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "driver/driver.h"
#include "driver/error_number.h"
#include "driver/failure_exit.h"
#include "machine/machine.h"
#include "platform/platform.h"
#include "scripted_platform.h"
#include "textio/textio.h"

namespace {

using scripted::callClose;
using scripted::callOpen;
using scripted::callRead;
using scripted::callWrite;
using testing::Eq;
using testing::ExitedWithCode;

// Enters the driver as start-up does, with no caller, so that the caller
// listing of a failure message ends just after the entry.
[[noreturn]] void runProgram() {
  bindConsoleStreams();
  enterWithoutCaller(sign::answerThreeLines);
}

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

struct OpenRow {
  int nth; // 1: "sign.in", 2: "sign.out"
  uint32_t code;
  int number;
};

void PrintTo(const OpenRow& row, std::ostream* out) {
  *out << "open " << row.nth << ", code " << row.code;
}

using FailedOpen = RunFaultsWith<OpenRow>;

// A failed open of either file ends the run in the driver; a number above
// 255 is shown in full while the status is its low 8 bits.
TEST_P(FailedOpen, EndsTheRunWithItsNumber) {
  const OpenRow& row = GetParam();
  scripted::putFile("sign.in", threeLines);
  scripted::failCall(callOpen, row.nth, row.code);
  EXPECT_EXIT(runProgram(), ExitedWithCode(row.number % 256),
              Eq(outcome(row.number % 256, std::nullopt, message(row.number, 1))));
}

INSTANTIATE_TEST_SUITE_P(EachFile, FailedOpen,
                         testing::Values(OpenRow{1, systemFileNotFound, errorFileNotFound},
                                         OpenRow{1, systemSharingViolation, errorAccessDenied},
                                         OpenRow{1, systemNotReady, errorNotReady},
                                         OpenRow{2, systemPathNotFound, errorPathNotFound},
                                         OpenRow{2, systemAccessDenied, errorAccessDenied},
                                         OpenRow{2, systemWriteProtected, errorWriteProtected},
                                         OpenRow{2, 300, 300}),
                         [](const testing::TestParamInfo<OpenRow>& info) {
                           return std::string(info.param.nth == 1 ? "signIn" : "signOut") +
                                  "_code" + std::to_string(info.param.code);
                         });

struct ReadRow {
  const char* name;
  uint32_t code;
  int status;
};

void PrintTo(const ReadRow& row, std::ostream* out) { *out << row.name; }

using FailedRead = RunFaultsWith<std::tuple<ReadRow, int>>;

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
  EXPECT_EXIT(runProgram(), ExitedWithCode(row.status),
              Eq(outcome(row.status, nth == 1 ? "" : "YES\r\n", message(row.status, 2))));
}

INSTANTIATE_TEST_SUITE_P(
    EachCode, FailedRead,
    testing::Combine(testing::Values(ReadRow{"generalFailure", systemGeneralFailure,
                                             errorGeneralFailure},
                                     ReadRow{"notReady", systemNotReady, errorNotReady},
                                     ReadRow{"brokenPipe", systemBrokenPipe, errorOutOfRange}),
                     testing::Values(1, 2)),
    [](const testing::TestParamInfo<std::tuple<ReadRow, int>>& info) {
      return std::string(std::get<0>(info.param).name) + "_read" +
             std::to_string(std::get<1>(info.param));
    });

// The answers wait in the buffer of "sign.out" until it is closed; a write
// there that fails or falls short leaves 101 from the driver.
TEST_F(RunFaults, FailedWriteAtTheCloseOfSignOutEnds101) {
  scripted::putFile("sign.in", threeLines);
  scripted::failCall(callWrite, 1, systemGeneralFailure);
  EXPECT_EXIT(runProgram(), ExitedWithCode(errorShortWrite),
              Eq(outcome(errorShortWrite, "", message(errorShortWrite, 1))));
}

TEST_F(RunFaults, ShortWriteAtTheCloseOfSignOutEnds101) {
  scripted::putFile("sign.in", threeLines);
  scripted::shortCall(callWrite, 1, 7);
  EXPECT_EXIT(runProgram(), ExitedWithCode(errorShortWrite),
              Eq(outcome(errorShortWrite, "YES\r\nNO", message(errorShortWrite, 1))));
}

// A file system may report at the close that written bytes did not all
// reach the file: for "sign.out" that is a failed write.
TEST_F(RunFaults, FailedCloseOfSignOutEnds101) {
  scripted::putFile("sign.in", threeLines);
  scripted::failCall(callClose, 2, systemGeneralFailure);
  EXPECT_EXIT(runProgram(), ExitedWithCode(errorShortWrite),
              Eq(outcome(errorShortWrite, threeAnswers, message(errorShortWrite, 1))));
}

TEST_F(RunFaults, FailedCloseOfSignInReportsNothing) {
  scripted::putFile("sign.in", threeLines);
  scripted::failCall(callClose, 1, systemGeneralFailure);
  EXPECT_EXIT(runProgram(), ExitedWithCode(0), Eq(outcome(0, threeAnswers)));
}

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

INSTANTIATE_TEST_SUITE_P(EachHandle, StandardHandleNotTaken,
                         testing::Values(HandleRow{0, message(errorTooManyOpenFiles, 1)},
                                         HandleRow{1, ""},
                                         HandleRow{2, message(errorTooManyOpenFiles, 1)}),
                         [](const testing::TestParamInfo<HandleRow>& info) {
                           return std::string(handleNames[info.param.handle]);
                         });

// On a character device each answer is written at its line end, so the
// failure comes from inside the number test.
TEST_F(RunFaults, FailedWriteOfAnAnswerOnACharacterDeviceEnds101InTheTest) {
  scripted::putFile("sign.in", threeLines);
  scripted::putFile("sign.out", "", true);
  scripted::failCall(callWrite, 2, systemGeneralFailure);
  EXPECT_EXIT(runProgram(), ExitedWithCode(errorShortWrite),
              Eq(outcome(errorShortWrite, "YES\r\n", message(errorShortWrite, 2))));
}

struct ConsoleRow {
  const char* name;
  int nth; // 1: the answers, 2 and on: the lines of the message
  std::string_view signOut;
  std::string output;
};

void PrintTo(const ConsoleRow& row, std::ostream* out) { *out << row.name; }

using FailedWriteOnAConsole = RunFaultsWith<ConsoleRow>;

const std::string fullMessage = message(errorOutOfRange, 2);

// The message is written line by line to a console, after the answers have
// reached "sign.out": a console that blocks the message cannot hold them
// back. A failed line skips the rest of the message, yet the status stays
// the run's own, and a failed write of the answers does not keep the
// message back: the message names it, with the status still the run's.
TEST_P(FailedWriteOnAConsole, AnswersAreWrittenBeforeTheMessage) {
  const ConsoleRow& row = GetParam();
  scripted::setStdoutConsole(true);
  scripted::putFile("sign.in", "187\r\n1000\r\n12\r\n");
  scripted::failCall(callWrite, row.nth, systemGeneralFailure);
  EXPECT_EXIT(runProgram(), ExitedWithCode(errorOutOfRange),
              Eq(outcome(errorOutOfRange, row.signOut, row.output)));
}

INSTANTIATE_TEST_SUITE_P(
    EachWrite, FailedWriteOnAConsole,
    testing::Values(ConsoleRow{"answers", 1, "", message(errorShortWrite, 2)},
                    ConsoleRow{"messageLine1", 2, "YES\r\nNO\r\n", ""},
                    ConsoleRow{"messageLine2", 3, "YES\r\nNO\r\n",
                               fullMessage.substr(0, fullMessage.find('\n') + 1)}),
    [](const testing::TestParamInfo<ConsoleRow>& info) { return std::string(info.param.name); });

// Standard output not a console: the message waits in its buffer, and the
// exit path flushes "sign.out" first, then standard output. A failure of
// either flush does not keep the other from being made; the message names
// a failed flush of "sign.out".
TEST_F(RunFaults, FailedFlushOfSignOutStillFlushesTheMessage) {
  scripted::putFile("sign.in", "187\r\n1000\r\n12\r\n");
  scripted::failCall(callWrite, 1, systemGeneralFailure);
  EXPECT_EXIT(runProgram(), ExitedWithCode(errorOutOfRange),
              Eq(outcome(errorOutOfRange, "", message(errorShortWrite, 2))));
}

TEST_F(RunFaults, FailedFlushOfTheMessageKeepsTheAnswers) {
  scripted::putFile("sign.in", "187\r\n1000\r\n12\r\n");
  scripted::failCall(callWrite, 2, systemGeneralFailure);
  EXPECT_EXIT(runProgram(), ExitedWithCode(errorOutOfRange),
              Eq(outcome(errorOutOfRange, "YES\r\nNO\r\n")));
}

} // namespace
