// The streams over a platform layer that fails on cue: which I/O error
// number each system code leaves, and what a failed open, read, write or
// close leaves of the stream.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "../printed_names.h"
#include "../system_codes.h"
#include "platform/platform.h"
#include "scripted_platform.h"
#include "textio/internal.h"
#include "textio/io_error_number.h"
#include "textio/textio.h"

using namespace sign;

namespace {

using scripted::callClose;
using scripted::callOpen;
using scripted::callRead;
using scripted::callWrite;

class StreamFaults : public testing::Test {
protected:
  void SetUp() override {
    scripted::reset();
    bindConsoleStreams();
  }
};

template <typename Row>
class StreamFaultsWith : public StreamFaults, public testing::WithParamInterface<Row> {};

class MapSystemError : public testing::TestWithParam<SystemCode> {};

TEST_P(MapSystemError, LeavesItsNumberAndClearsIt) {
  pendingIoError = 0;
  lastSystemError = GetParam().code;
  mapSystemError();
  EXPECT_EQ(pendingNumber(), IoErrorNumber{GetParam().number});
  EXPECT_EQ(lastSystemError, 0U);
}

std::string codeName(const testing::TestParamInfo<SystemCode>& info) {
  return std::string(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(, MapSystemError, testing::ValuesIn(systemCodes), codeName);

// The codes next to a range, and codes the platform has no name for, show
// where the ranges end.
INSTANTIATE_TEST_SUITE_P(Unnamed, MapSystemError,
                         testing::Values(SystemCode{"none", 0, 0},
                                         SystemCode{"belowWriteProtected", 18, 18},
                                         SystemCode{"insideTheDeviceFailures", 25, 156},
                                         SystemCode{"aboveSharingViolation", 33, 33},
                                         SystemCode{"code300", 300, 300},
                                         SystemCode{"code300Above16Bits", 65536 + 300, 300},
                                         SystemCode{"largest", 0xFFFFFFFF, 0xFFFF}),
                         codeName);

using FailedOpen = StreamFaultsWith<std::tuple<SystemCode, bool>>;

TEST_P(FailedOpen, LeavesItsNumberAndStreamClosed) {
  const auto& [row, forWriting] = GetParam();
  scripted::putFile("sign.in", "187\r\n");
  scripted::failCall(callOpen, 1, row.code);
  TextStream& stream = forWriting ? answerStream : inputStream;
  bindStream(stream, forWriting ? "sign.out" : "sign.in");
  if (forWriting)
    openForWriting(stream);
  else
    openForReading(stream);
  EXPECT_EQ(pendingNumber(), IoErrorNumber{row.number});
  EXPECT_EQ(modeOf(stream), modeClosed);
  EXPECT_EQ(stream.handle, noHandle);

  // The stream can be opened again once the number is taken.
  pendingIoError = 0;
  if (forWriting)
    openForWriting(stream);
  else
    openForReading(stream);
  EXPECT_EQ(pendingIoError, 0);
  EXPECT_EQ(modeOf(stream), forWriting ? modeOutput : modeInput);
}

INSTANTIATE_TEST_SUITE_P(, FailedOpen,
                         testing::Combine(testing::ValuesIn(systemCodes), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<SystemCode, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_writing" : "_reading");
                         });

using FailedRead = StreamFaultsWith<SystemCode>;

// A read that fails leaves the stream looking as if at its end; a broken
// pipe is the end of a pipe and leaves nothing pending.
TEST_P(FailedRead, LeavesItsNumberAndTheEndOfTheFile) {
  const SystemCode& row = GetParam();
  scripted::putFile("sign.in", "187\r\n");
  bindStream(inputStream, "sign.in");
  openForReading(inputStream);
  scripted::failCall(callRead, 1, row.code);
  EXPECT_TRUE(isLineEnd(inputStream));
  EXPECT_EQ(pendingNumber(), IoErrorNumber(row.code == systemBrokenPipe ? 0 : row.number));
  EXPECT_EQ(inputStream.bufferPos, 0);
  EXPECT_EQ(inputStream.bufferEnd, 0);
  EXPECT_EQ(modeOf(inputStream), modeInput);
}

INSTANTIATE_TEST_SUITE_P(, FailedRead, testing::ValuesIn(systemCodes), codeName);

TEST_F(StreamFaults, ReadAfterAFailedReadAsksThePlatformAgain) {
  scripted::putFile("sign.in", "187\r\n");
  bindStream(inputStream, "sign.in");
  openForReading(inputStream);
  scripted::failCall(callRead, 1, systemGeneralFailure);
  EXPECT_TRUE(isLineEnd(inputStream));
  skipLine(inputStream);
  EXPECT_EQ(readChar(inputStream), 0);
  EXPECT_EQ(pendingIoError, errorGeneralFailure);
  EXPECT_EQ(scripted::callsMade(callRead), 1);

  pendingIoError = 0;
  EXPECT_EQ(readChar(inputStream), '1');
  EXPECT_EQ(scripted::callsMade(callRead), 2);
}

// Reads that bring fewer bytes than asked for join up into the same lines,
// a CR LF pair split between two of them included.
TEST_F(StreamFaults, ShortReadsJoinIntoTheSameLines) {
  scripted::putFile("sign.in", "187\r\n17\n");
  bindStream(inputStream, "sign.in");
  openForReading(inputStream);
  scripted::shortCall(callRead, 1, 2);
  scripted::shortCall(callRead, 2, 2);
  scripted::shortCall(callRead, 3, 1);
  for (const char* expected : {"187", "17", ""}) {
    std::string line;
    while (!isLineEnd(inputStream))
      line += static_cast<char>(readChar(inputStream));
    skipLine(inputStream);
    EXPECT_EQ(line, expected);
    EXPECT_EQ(pendingIoError, 0);
  }
}

using FailedWrite = StreamFaultsWith<bool>;

// The 256 bytes of the full buffer are dropped, but for those a short
// write took; the 44 that follow wait in it, and the stream takes more once
// the number is taken.
// The bytes of the call that come after the failed write are dropped with
// the buffer, rather than written by a second try.
TEST_P(FailedWrite, Leaves101AndDropsTheRestOfTheCall) {
  const bool isShort = GetParam();
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += static_cast<char>('A' + i % 26);
  bindStream(answerStream, "sign.out");
  openForWriting(answerStream);
  if (isShort)
    scripted::shortCall(callWrite, 1, 100);
  else
    scripted::failCall(callWrite, 1, systemGeneralFailure);
  writeString(answerStream, bytes);
  EXPECT_EQ(pendingNumber(), errorWriteFailed);
  EXPECT_EQ(modeOf(answerStream), modeOutput);
  EXPECT_EQ(answerStream.bufferPos, 0);
  EXPECT_EQ(scripted::callsMade(callWrite), 1);

  pendingIoError = 0;
  writeString(answerStream, "YES");
  endLine(answerStream);
  closeStream(answerStream);
  EXPECT_EQ(pendingIoError, 0);
  EXPECT_EQ(scripted::fileBytes("sign.out"), (isShort ? bytes.substr(0, 100) : "") + "YES\r\n");
}

INSTANTIATE_TEST_SUITE_P(, FailedWrite, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "short" : "failed");
                         });

TEST_F(StreamFaults, FailedWriteAtALineEndOfAConsoleDropsThatLine) {
  scripted::setStdoutConsole(true);
  bindConsoleStreams();
  scripted::failCall(callWrite, 1, systemBadUnit);
  writeString(standardOutput, "lost");
  endLine(standardOutput);
  EXPECT_EQ(pendingIoError, errorWriteFailed);
  EXPECT_EQ(standardOutput.bufferPos, 0);
  EXPECT_EQ(standardOutput.mode, modeOutput);

  pendingIoError = 0;
  writeString(standardOutput, "kept");
  endLine(standardOutput);
  EXPECT_EQ(scripted::stdoutBytes(), "kept\r\n");
}

TEST_F(StreamFaults, CloseWhoseFinalWriteFailsStillReleasesTheHandle) {
  bindStream(answerStream, "sign.out");
  openForWriting(answerStream);
  const int32_t handle = answerStream.handle;
  writeString(answerStream, "YES");
  endLine(answerStream);
  scripted::failCall(callWrite, 1, systemGeneralFailure);
  closeStream(answerStream);
  EXPECT_EQ(pendingIoError, errorWriteFailed);
  EXPECT_EQ(answerStream.mode, modeClosed);
  EXPECT_EQ(answerStream.handle, noHandle);
  EXPECT_FALSE(scripted::isHeld(handle));
  EXPECT_EQ(scripted::callsMade(callClose), 1);
  EXPECT_EQ(scripted::fileBytes("sign.out"), "");

  // With the number pending, a second close does nothing; once it is
  // taken, closing a closed stream leaves 103.
  closeStream(answerStream);
  EXPECT_EQ(pendingIoError, errorWriteFailed);
  pendingIoError = 0;
  closeStream(answerStream);
  EXPECT_EQ(pendingIoError, errorNotOpen);
  EXPECT_EQ(scripted::callsMade(callClose), 1);
}

struct ReleaseRow {
  const char* name;
  bool forWriting;
  bool finalWriteFails;
  uint16_t number;
  const char* signOut;
};

void PrintTo(const ReleaseRow& row, std::ostream* out) { *out << row.name; }

using FailedRelease = StreamFaultsWith<ReleaseRow>;

// A failed release of a written file leaves 101, unless the final write
// has left its number already; the handle is gone either way. A failed
// release of a file that was read is not reported.
TEST_P(FailedRelease, LeavesItsNumberAndReleasesTheHandle) {
  const ReleaseRow& row = GetParam();
  scripted::putFile("sign.in", "187\r\n");
  TextStream& stream = row.forWriting ? answerStream : inputStream;
  bindStream(stream, row.forWriting ? "sign.out" : "sign.in");
  if (row.forWriting) {
    openForWriting(stream);
    writeString(stream, "NO");
    endLine(stream);
  } else {
    openForReading(stream);
  }
  const int32_t handle = stream.handle;
  if (row.finalWriteFails)
    scripted::shortCall(callWrite, 1, 1);
  scripted::failCall(callClose, 1, systemGeneralFailure);
  closeStream(stream);
  EXPECT_EQ(pendingNumber(), IoErrorNumber{row.number});
  EXPECT_EQ(modeOf(stream), modeClosed);
  EXPECT_EQ(stream.handle, noHandle);
  EXPECT_FALSE(scripted::isHeld(handle));
  EXPECT_EQ(scripted::fileBytes("sign.out"), row.signOut);
}

INSTANTIATE_TEST_SUITE_P(
    , FailedRelease,
    testing::Values(ReleaseRow{"written", true, false, errorWriteFailed, "NO\r\n"},
                    ReleaseRow{"shortFinalWrite", true, true, errorWriteFailed, "N"},
                    ReleaseRow{"read", false, false, 0, ""}),
    [](const testing::TestParamInfo<ReleaseRow>& info) { return std::string(info.param.name); });

// Closing a console stream writes it out but never releases the handle.
TEST_F(StreamFaults, ClosingAConsoleStreamKeepsTheStandardHandle) {
  writeString(standardOutput, "kept");
  closeStream(standardOutput);
  EXPECT_EQ(pendingIoError, 0);
  EXPECT_EQ(standardOutput.mode, modeClosed);
  EXPECT_EQ(scripted::callsMade(callClose), 0);
  EXPECT_TRUE(scripted::isHeld(stdOutHandle));
  EXPECT_EQ(scripted::stdoutBytes(), "kept");
}

} // namespace
