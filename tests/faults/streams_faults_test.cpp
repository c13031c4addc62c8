// The streams over a platform layer that fails on cue: which I/O error
// number each system code leaves, and what a failed open, read, write or
// close leaves of the stream.
#include <gtest/gtest.h>

#include <string>

#include "error_number.h"
#include "scripted_platform.h"
#include "textio/internal.h"
#include "textio/platform.h"
#include "textio/textio.h"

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

// Each system code the platform can report and the I/O number an open or a
// read leaves for it.
struct ErrorRow {
  const char* meaning;
  uint32_t code;
  uint16_t number;
};

constexpr ErrorRow errorRows[] = {
    {"file not found", systemFileNotFound, errorFileNotFound},
    {"path not found", systemPathNotFound, errorPathNotFound},
    {"too many open files", systemTooManyOpenFiles, errorTooManyOpenFiles},
    {"access denied", systemAccessDenied, errorAccessDenied},
    {"already exists", systemAlreadyExists, errorAccessDenied},
    {"sharing violation", systemSharingViolation, errorAccessDenied},
    {"write-protected", systemWriteProtected, errorWriteProtected},
    {"bad unit", systemBadUnit, errorBadUnit},
    {"not ready", systemNotReady, errorNotReady},
    {"general failure", systemGeneralFailure, errorGeneralFailure},
    {"broken pipe", systemBrokenPipe, 109},
};

TEST(MapSystemError, TurnsEachCodeIntoItsNumberAndClearsIt) {
  struct Row {
    uint32_t code;
    uint16_t number;
  };
  // Named codes become their numbers; the codes next to a range, and codes
  // the platform has no name for, show where the ranges end.
  const Row rows[] = {
      {0, 0},
      {systemFileNotFound, errorFileNotFound},
      {systemPathNotFound, errorPathNotFound},
      {systemTooManyOpenFiles, errorTooManyOpenFiles},
      {systemAccessDenied, errorAccessDenied},
      {18, 18},
      {systemWriteProtected, errorWriteProtected},
      {25, 156},
      {systemGeneralFailure, errorGeneralFailure},
      {systemSharingViolation, errorAccessDenied},
      {33, 33},
      {systemBrokenPipe, 109},
      {systemDirectoryNotEmpty, errorAccessDenied},
      {systemAlreadyExists, errorAccessDenied},
      {300, 300},
      {65536 + 300, 300},
      {0xFFFFFFFF, 0xFFFF},
  };
  for (const Row& row : rows) {
    pendingIoError = 0;
    lastSystemError = row.code;
    mapSystemError();
    EXPECT_EQ(pendingIoError, row.number) << "system code " << row.code;
    EXPECT_EQ(lastSystemError, 0U) << "system code " << row.code;
  }
}

TEST_F(StreamFaults, FailedOpenLeavesItsNumberAndTheStreamClosed) {
  for (const ErrorRow& row : errorRows)
    for (const bool forWriting : {false, true}) {
      SCOPED_TRACE(std::string(row.meaning) + (forWriting ? ", writing" : ", reading"));
      SetUp();
      scripted::putFile("sign.in", "187\r\n");
      scripted::failCall(callOpen, 1, row.code);
      TextStream& stream = forWriting ? OUTPUT : INPUT;
      bindStream(stream, forWriting ? "sign.out" : "sign.in");
      if (forWriting)
        openForWriting(stream);
      else
        openForReading(stream);
      EXPECT_EQ(pendingIoError, row.number);
      EXPECT_EQ(stream.mode, modeClosed);
      EXPECT_EQ(stream.handle, noHandle);

      // The stream can be opened again once the number is taken.
      pendingIoError = 0;
      if (forWriting)
        openForWriting(stream);
      else
        openForReading(stream);
      EXPECT_EQ(pendingIoError, 0);
      EXPECT_EQ(stream.mode, forWriting ? modeOutput : modeInput);
    }
}

// A read that fails leaves the stream looking as if at its end; a broken
// pipe is the end of a pipe and leaves nothing pending.
TEST_F(StreamFaults, FailedReadLeavesItsNumberAndTheEndOfTheFile) {
  for (const ErrorRow& row : errorRows) {
    SCOPED_TRACE(row.meaning);
    SetUp();
    scripted::putFile("sign.in", "187\r\n");
    bindStream(INPUT, "sign.in");
    openForReading(INPUT);
    scripted::failCall(callRead, 1, row.code);
    EXPECT_TRUE(isLineEnd(INPUT));
    EXPECT_EQ(pendingIoError, row.code == systemBrokenPipe ? 0 : row.number);
    EXPECT_EQ(INPUT.bufferPos, 0);
    EXPECT_EQ(INPUT.bufferEnd, 0);
    EXPECT_EQ(INPUT.mode, modeInput);
  }
}

// Nothing moves while the number is pending, and the end of the file is
// not remembered: once the number is taken the platform is asked again.
TEST_F(StreamFaults, ReadAfterAFailedReadAsksThePlatformAgain) {
  scripted::putFile("sign.in", "187\r\n");
  bindStream(INPUT, "sign.in");
  openForReading(INPUT);
  scripted::failCall(callRead, 1, systemGeneralFailure);
  EXPECT_TRUE(isLineEnd(INPUT));
  skipLine(INPUT);
  EXPECT_EQ(readChar(INPUT), 0);
  EXPECT_EQ(pendingIoError, errorGeneralFailure);
  EXPECT_EQ(scripted::callsMade(callRead), 1);

  pendingIoError = 0;
  EXPECT_EQ(readChar(INPUT), '1');
  EXPECT_EQ(scripted::callsMade(callRead), 2);
}

// Reads that bring fewer bytes than asked for join up into the same lines,
// a CR LF pair split between two of them included.
TEST_F(StreamFaults, ShortReadsJoinIntoTheSameLines) {
  scripted::putFile("sign.in", "187\r\n17\n");
  bindStream(INPUT, "sign.in");
  openForReading(INPUT);
  scripted::shortCall(callRead, 1, 2);
  scripted::shortCall(callRead, 2, 2);
  scripted::shortCall(callRead, 3, 1);
  for (const char* expected : {"187", "17", ""}) {
    std::string line;
    while (!isLineEnd(INPUT))
      line += static_cast<char>(readChar(INPUT));
    skipLine(INPUT);
    EXPECT_EQ(line, expected);
    EXPECT_EQ(pendingIoError, 0);
  }
}

// The 256 bytes of the full buffer are dropped, the 44 that follow wait in
// it, and the stream takes more once the number is taken.
TEST_F(StreamFaults, FailedOrShortWriteLeaves101AndDropsTheBuffer) {
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += static_cast<char>('A' + i % 26);
  for (const bool isShort : {false, true}) {
    SCOPED_TRACE(isShort ? "short write" : "failed write");
    SetUp();
    bindStream(OUTPUT, "sign.out");
    openForWriting(OUTPUT);
    if (isShort)
      scripted::shortCall(callWrite, 1, 100);
    else
      scripted::failCall(callWrite, 1, systemGeneralFailure);
    writeString(0, OUTPUT, bytes);
    EXPECT_EQ(pendingIoError, errorShortWrite);
    EXPECT_EQ(OUTPUT.mode, modeOutput);
    EXPECT_EQ(OUTPUT.bufferPos, 44);

    pendingIoError = 0;
    writeString(0, OUTPUT, "YES");
    endLine(OUTPUT);
    closeStream(OUTPUT);
    EXPECT_EQ(pendingIoError, 0);
    EXPECT_EQ(scripted::fileBytes("sign.out"),
              (isShort ? bytes.substr(0, 100) : "") + bytes.substr(256) + "YES\r\n");
  }
}

TEST_F(StreamFaults, FailedWriteAtALineEndOfAConsoleDropsThatLine) {
  scripted::setStdoutConsole(true);
  bindConsoleStreams();
  scripted::failCall(callWrite, 1, systemBadUnit);
  writeString(0, STDOUT, "lost");
  endLine(STDOUT);
  EXPECT_EQ(pendingIoError, errorShortWrite);
  EXPECT_EQ(STDOUT.bufferPos, 0);
  EXPECT_EQ(STDOUT.mode, modeOutput);

  pendingIoError = 0;
  writeString(0, STDOUT, "kept");
  endLine(STDOUT);
  EXPECT_EQ(scripted::stdoutBytes(), "kept\r\n");
}

TEST_F(StreamFaults, CloseWhoseFinalWriteFailsStillReleasesTheHandle) {
  bindStream(OUTPUT, "sign.out");
  openForWriting(OUTPUT);
  const int32_t handle = OUTPUT.handle;
  writeString(0, OUTPUT, "YES");
  endLine(OUTPUT);
  scripted::failCall(callWrite, 1, systemGeneralFailure);
  closeStream(OUTPUT);
  EXPECT_EQ(pendingIoError, errorShortWrite);
  EXPECT_EQ(OUTPUT.mode, modeClosed);
  EXPECT_EQ(OUTPUT.handle, noHandle);
  EXPECT_FALSE(scripted::isHeld(handle));
  EXPECT_EQ(scripted::callsMade(callClose), 1);
  EXPECT_EQ(scripted::fileBytes("sign.out"), "");

  // With the number pending, a second close does nothing; once it is
  // taken, closing a closed stream leaves 103.
  closeStream(OUTPUT);
  EXPECT_EQ(pendingIoError, errorShortWrite);
  pendingIoError = 0;
  closeStream(OUTPUT);
  EXPECT_EQ(pendingIoError, errorNotOpen);
  EXPECT_EQ(scripted::callsMade(callClose), 1);
}

// A failed release of a written file leaves 101, unless the final write
// has left its number already; the handle is gone either way. A failed
// release of a file that was read is not reported.
TEST_F(StreamFaults, FailedReleaseOfAWrittenFileLeaves101) {
  struct Row {
    const char* name;
    bool forWriting;
    bool finalWriteFails;
    uint16_t number;
    const char* signOut;
  };
  const Row rows[] = {
      {"written", true, false, errorShortWrite, "NO\r\n"},
      {"written, final write short", true, true, errorShortWrite, "N"},
      {"read", false, false, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    scripted::putFile("sign.in", "187\r\n");
    TextStream& stream = row.forWriting ? OUTPUT : INPUT;
    bindStream(stream, row.forWriting ? "sign.out" : "sign.in");
    if (row.forWriting) {
      openForWriting(stream);
      writeString(0, stream, "NO");
      endLine(stream);
    } else {
      openForReading(stream);
    }
    const int32_t handle = stream.handle;
    if (row.finalWriteFails)
      scripted::shortCall(callWrite, 1, 1);
    scripted::failCall(callClose, 1, systemGeneralFailure);
    closeStream(stream);
    EXPECT_EQ(pendingIoError, row.number);
    EXPECT_EQ(stream.mode, modeClosed);
    EXPECT_EQ(stream.handle, noHandle);
    EXPECT_FALSE(scripted::isHeld(handle));
    EXPECT_EQ(scripted::fileBytes("sign.out"), row.signOut);
  }
}

// Closing a console stream writes it out but never releases the handle.
TEST_F(StreamFaults, ClosingAConsoleStreamKeepsTheStandardHandle) {
  writeString(0, STDOUT, "kept");
  closeStream(STDOUT);
  EXPECT_EQ(pendingIoError, 0);
  EXPECT_EQ(STDOUT.mode, modeClosed);
  EXPECT_EQ(scripted::callsMade(callClose), 0);
  EXPECT_TRUE(scripted::isHeld(stdOutHandle));
  EXPECT_EQ(scripted::stdoutBytes(), "kept");
}

} // namespace
