// The buffered part of a line read in one step: where the copy stops, and
// that it copies nothing where readChar would refill, fail or flush.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "scratch_directory.h"
#include "textio/textio.h"

using namespace sign;

namespace {

class ReadBufferedLine : public ScratchDirectory {
protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    bindConsoleStreams();
  }

  // A stream on a file holding bytes, its buffer filled by the first test
  // of the line end, as a reader finds it.
  void openWith(const std::string& bytes) {
    putFile("in", bytes);
    bindStream(stream, path("in"));
    openForReading(stream);
    ASSERT_EQ(pendingIoError, 0);
    isLineEnd(stream);
  }

  std::string copy(int32_t room) {
    uint8_t place[1000] = {};
    const int32_t count = readBufferedLine(stream, place, room);
    return {reinterpret_cast<const char*>(place), static_cast<size_t>(count)};
  }

  TextStream stream = {};
};

TEST_F(ReadBufferedLine, StopsAtTheFirstLineEndOrWhenRoomRunsOut) {
  struct Row {
    std::string bytes;
    int32_t room;
    std::string copied;
    char next; // what readChar gives after the copy
  };
  const Row rows[] = {
      {"1234\r\n5", 1000, "1234", '\r'},
      {"12\n34\r", 1000, "12", '\n'},
      {"1\r2\n", 1000, "1", '\r'},
      {"12\x1a\n", 1000, "12", '\x1a'},
      {"1\x1a\r2\n", 1000, "1", '\x1a'},
      {"\r\n12", 1000, "", '\r'},
      {std::string("\0\xff: /\n", 6), 1000, std::string("\0\xff: /", 5), '\n'},
      {"12345\n", 3, "123", '4'},
      {"12345\n", 0, "", '1'},
  };
  // Each row alone in the buffer, and with bytes after it that make the
  // buffered run long: a short run and a long one are looked through apart.
  for (const std::string& after : {std::string(), std::string(40, '9')})
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::PrintToString(row.bytes + after) + ", room " +
                   std::to_string(row.room));
      openWith(row.bytes + after);
      EXPECT_EQ(copy(row.room), row.copied);
      EXPECT_EQ(readChar(stream), row.next);
      EXPECT_EQ(pendingIoError, 0);
      closeStream(stream);
    }
}

// The rest of a longer line stays in the file until readChar or the line
// end test refills the buffer.
TEST_F(ReadBufferedLine, CopiesWhatTheBufferHoldsAndNeverRefills) {
  openWith(std::string(300, '7') + "\n");
  EXPECT_EQ(copy(1000), std::string(256, '7'));
  EXPECT_EQ(stream.bufferPos, 256);
  EXPECT_EQ(copy(1000), "");
  EXPECT_EQ(stream.bufferEnd, 256);
  EXPECT_FALSE(isLineEnd(stream));
  EXPECT_EQ(copy(1000), std::string(44, '7'));
  EXPECT_TRUE(isLineEnd(stream));
  EXPECT_EQ(pendingIoError, 0);
}

TEST_F(ReadBufferedLine, AnEmptyBufferOfAPipeIsLeftForTheRefill) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "17\n", 3), 3);
  bindConsole(stream, modeInput, ends[0]);
  EXPECT_EQ(copy(1000), "");
  char unread[4] = {};
  EXPECT_EQ(read(ends[0], unread, sizeof unread), 3);
  EXPECT_STREQ(unread, "17\n");
  close(ends[0]);
  close(ends[1]);
}

// A pending error, a stream no longer open for reading and a stream whose
// reads are flushed each character: the buffer is left as it is.
TEST_F(ReadBufferedLine, CopiesNothingWhereReadCharWouldActOtherwise) {
  struct Row {
    const char* name;
    void (*spoil)(TextStream&);
  };
  const Row rows[] = {
      {"pending error", [](TextStream&) { pendingIoError = 7; }},
      {"open for writing", [](TextStream& stream) { stream.mode = modeOutput; }},
      {"closed", [](TextStream& stream) { stream.mode = modeClosed; }},
      {"flushed reads", [](TextStream& stream) { stream.flushSlot = [](TextStream&) {}; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    openWith("123\n");
    const TextStream before = stream;
    row.spoil(stream);
    EXPECT_EQ(copy(1000), "");
    EXPECT_EQ(stream.bufferPos, before.bufferPos);
    pendingIoError = 0;
    stream = before;
    closeStream(stream);
  }
}

} // namespace
