// The text streams over real files, pipes and sockets: the end of the input,
// when the output buffer is written out, the I/O error number each misuse
// leaves, and the decimal form of unsigned numbers.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../printed_names.h"
#include "scratch_directory.h"
#include "textio/internal.h"
#include "textio/io_error_number.h"
#include "textio/textio.h"

using namespace sign;

namespace {

// Each test starts with an empty directory, bound console streams and no pending error. The stream
// operations report failure through the shared pendingIoError and not by a return value, so the
// tests check that number at the end and between steps.
class Streams : public ScratchDirectory {
protected:
  void SetUp() override {
    // This override replaces the base SetUp, so the base must be called by name. Without it
    // directory stays empty and path("in") would give "/in", in the root of the file system.
    ScratchDirectory::SetUp();
    bindConsoleStreams();
    // pendingIoError outlives a test. A number left by an earlier one would keep the operations of
    // this one from doing anything.
    pendingIoError = 0;
  }

  // Binds the stream to a file of the scratch directory and opens it in one direction. Opening for
  // writing creates the file if it is missing.
  void openFile(TextStream& stream, const char* name, bool forWriting) const {
    bindStream(stream, path(name));
    if (forWriting)
      openForWriting(stream);
    else
      openForReading(stream);
    // An open tells of its failure in pendingIoError alone. A failed ASSERT leaves this helper but
    // not the test that called it, which runs on with the failure recorded.
    ASSERT_EQ(pendingIoError, 0);
  }
};

TEST_F(Streams, ReadingPastTheEndYieldsCtrlZAndConsumesNothing) {
  // There is no line end after "ab", so two reads bring the stream right to the end of the file.
  putFile("in", "ab");
  TextStream stream;
  openFile(stream, "in", false);
  EXPECT_EQ(readChar(stream), 'a');
  EXPECT_EQ(readChar(stream), 'b');
  // The second round repeats the same checks to show that neither reading the end mark nor
  // skipping the line changed what the stream gives next.
  for (int again = 0; again < 2; ++again) {
    EXPECT_TRUE(isLineEnd(stream));
    EXPECT_EQ(readChar(stream), 26);
    skipLine(stream);
  }
  EXPECT_EQ(pendingIoError, 0);
  // The end is not remembered: bytes that arrive later are read.
  putFile("in", "c\n", O_APPEND);
  // O_APPEND takes the place of the default O_TRUNC, so "ab" stays and the new bytes lie just
  // after the two already read.
  EXPECT_FALSE(isLineEnd(stream));
  EXPECT_EQ(readChar(stream), 'c');
  EXPECT_TRUE(isLineEnd(stream));
  EXPECT_EQ(pendingIoError, 0);
  closeStream(stream);
}

TEST_F(Streams, APipeWhoseWriterHasClosedReadsAsTheEnd) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "17\n", 3), 3);
  // With the write end closed, a read of the drained pipe reports the end. Were it still open,
  // that read would wait for more bytes.
  close(ends[1]);
  TextStream stream;
  bindConsole(stream, modeInput, ends[0]);
  EXPECT_EQ(readChar(stream), '1');
  EXPECT_EQ(readChar(stream), '7');
  EXPECT_TRUE(isLineEnd(stream));
  skipLine(stream);
  // The first line end test saw the '\n'. This one holds because the end of the input counts as a
  // line end too.
  EXPECT_TRUE(isLineEnd(stream));
  EXPECT_EQ(readChar(stream), 26);
  skipLine(stream);
  EXPECT_EQ(pendingIoError, 0);
  closeStream(stream);
}

// The buffer holds 256 bytes: two halves of 128 fill it exactly and nothing goes out. The next
// byte forces the write and then stands alone in the buffer, at position 1.
TEST_F(Streams, AFullBufferIsWrittenOutOnlyWhenMoreBytesNeedRoom) {
  const std::string half(128, 'a');
  TextStream stream;
  openFile(stream, "out", true);
  writeString(stream, half);
  writeString(stream, half);
  EXPECT_EQ(stream.bufferPos, 256);
  // fileBytes reads through a descriptor of its own, so it sees what has reached the file and not
  // what still waits in the stream's buffer.
  EXPECT_EQ(fileBytes("out"), "");
  writeString(stream, "b");
  EXPECT_EQ(stream.bufferPos, 1);
  EXPECT_EQ(fileBytes("out"), std::string(256, 'a'));
  closeStream(stream);
  EXPECT_EQ(fileBytes("out"), std::string(256, 'a') + "b");
  EXPECT_EQ(pendingIoError, 0);
}

// Each write on a packet socket arrives as one packet, so the reader sees
// how the bytes were cut.
TEST_F(Streams, The257thByteMakesOneWriteOf256) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  TextStream stream;
  bindConsole(stream, modeOutput, ends[0]);
  char packet[1024];
  writeString(stream, std::string(200, 'a'));
  writeString(stream, std::string(56, 'b'));
  // MSG_DONTWAIT makes recv return -1 with EAGAIN when no packet is there, instead of blocking the
  // test. Here that proves the 200 + 56 = 256 buffered bytes have not been sent.
  EXPECT_EQ(recv(ends[1], packet, sizeof packet, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
  writeString(stream, "cd");
  // Writing "cd" needs room, so the full buffer goes out first. A packet of 256 shows that both
  // strings left in one write and that no part of "cd" went with them.
  EXPECT_EQ(recv(ends[1], packet, sizeof packet, MSG_DONTWAIT), 256);
  EXPECT_EQ(std::string(packet, 256), std::string(200, 'a') + std::string(56, 'b'));
  EXPECT_EQ(recv(ends[1], packet, sizeof packet, MSG_DONTWAIT), -1);
  closeStream(stream);
  // The close sends the two bytes that were still in the buffer.
  EXPECT_EQ(recv(ends[1], packet, sizeof packet, MSG_DONTWAIT), 2);
  EXPECT_EQ(std::string(packet, 2), "cd");
  EXPECT_EQ(pendingIoError, 0);
  close(ends[1]);
}

// The condition a stream is brought to before the operation under test. The values also index
// stateNames, so both must keep the same order.
enum State { neverBound, closedAfterUse, reading, writing };

// Wraps a stream call in one common signature so that tables can list it. The lambdas capture
// nothing, which is what lets them convert to a plain function pointer.
struct Operation {
  const char* name;
  int (*run)(TextStream&); // the operation's result, or 0 when it has none
};

const Operation opensToRead = {"openForReading", [](TextStream& stream) {
                                 openForReading(stream);
                                 return 0;
                               }};
const Operation opensToWrite = {"openForWriting", [](TextStream& stream) {
                                  openForWriting(stream);
                                  return 0;
                                }};
const Operation closes = {"closeStream", [](TextStream& stream) {
                            closeStream(stream);
                            return 0;
                          }};
const Operation readsChar = {"readChar", [](TextStream& stream) { return int{readChar(stream)}; }};
const Operation testsLineEnd = {"isLineEnd",
                                [](TextStream& stream) { return isLineEnd(stream) ? 1 : 0; }};
const Operation skipsLine = {"skipLine", [](TextStream& stream) {
                               skipLine(stream);
                               return 0;
                             }};
const Operation writesString = {"writeString", [](TextStream& stream) {
                                  writeString(stream, "YES");
                                  return 0;
                                }};
const Operation writesNumber = {"writeUnsigned", [](TextStream& stream) {
                                  writeUnsigned(stream, 17);
                                  return 0;
                                }};
const Operation putsLineEnd = {"endLine", [](TextStream& stream) {
                                 endLine(stream);
                                 return 0;
                               }};
const Operation flushes = {"flushStream", [](TextStream& stream) {
                             flushStream(stream);
                             return 0;
                           }};

// Must follow the order of State, since the test names are made by indexing this array with it.
const char* const stateNames[] = {"neverBound", "closedAfterUse", "reading", "writing"};

// One misuse: the state of the stream, the call made on it, and the error number and result that
// the call must leave.
struct MisuseRow {
  State state;
  Operation operation;
  IoErrorNumber number;
  int result; // readChar yields 0 and isLineEnd true on a misuse
};

// Adds the table rows to the Streams fixture, so each row runs as a test with its own directory.
class StreamMisuse : public Streams, public testing::WithParamInterface<MisuseRow> {};

TEST_P(StreamMisuse, LeavesItsNumberAndTheStreamAsItWas) {
  const MisuseRow& row = GetParam();
  putFile("in", "12\r\n");
  TextStream stream = {};
  // This state has to come from a real open and close. A stream that was merely never opened is
  // the neverBound case, where an open gives errorNotBound.
  if (row.state == closedAfterUse) {
    openFile(stream, "out", true);
    closeStream(stream);
  } else if (row.state != neverBound) {
    // Reading uses the prepared "in" and writing uses "out", so "in" must come through with its
    // bytes unchanged in every state.
    openFile(stream, row.state == reading ? "in" : "out", row.state == writing);
  }
  const StreamMode mode = modeOf(stream);
  EXPECT_EQ(row.operation.run(stream), row.result);
  EXPECT_EQ(pendingNumber(), row.number);
  EXPECT_EQ(modeOf(stream), mode);
  // The number must be cleared before the close, because closeStream does nothing while one is
  // pending.
  pendingIoError = 0;
  // Closing a stream that is not open would itself leave errorNotOpen and spoil the check below.
  if (row.state == reading || row.state == writing)
    closeStream(stream);
  EXPECT_EQ(pendingIoError, 0);
  // Nothing was ever written through a misused stream.
  EXPECT_EQ(fileBytes("out"), "");
  EXPECT_EQ(fileBytes("in"), "12\r\n");
}

// The rows follow one rule: opening an unbound stream gives errorNotBound, using a stream that is
// not open gives errorNotOpen, and using an open one in the wrong direction gives
// errorNotOpenForInput or errorNotOpenForOutput. The empty first argument leaves the suite name
// without a prefix.
INSTANTIATE_TEST_SUITE_P(, StreamMisuse,
                         testing::Values(MisuseRow{neverBound, opensToRead, errorNotBound, 0},
                                         MisuseRow{neverBound, opensToWrite, errorNotBound, 0},
                                         MisuseRow{neverBound, closes, errorNotOpen, 0},
                                         MisuseRow{neverBound, readsChar, errorNotOpen, 0},
                                         MisuseRow{neverBound, testsLineEnd, errorNotOpen, 1},
                                         MisuseRow{neverBound, writesString, errorNotOpen, 0},
                                         MisuseRow{closedAfterUse, closes, errorNotOpen, 0},
                                         MisuseRow{closedAfterUse, writesString, errorNotOpen, 0},
                                         MisuseRow{closedAfterUse, writesNumber, errorNotOpen, 0},
                                         MisuseRow{closedAfterUse, putsLineEnd, errorNotOpen, 0},
                                         MisuseRow{closedAfterUse, flushes, errorNotOpen, 0},
                                         MisuseRow{closedAfterUse, readsChar, errorNotOpen, 0},
                                         MisuseRow{closedAfterUse, testsLineEnd, errorNotOpen, 1},
                                         MisuseRow{closedAfterUse, skipsLine, errorNotOpen, 0},
                                         MisuseRow{writing, readsChar, errorNotOpenForInput, 0},
                                         MisuseRow{writing, testsLineEnd, errorNotOpenForInput, 1},
                                         MisuseRow{writing, skipsLine, errorNotOpenForInput, 0},
                                         MisuseRow{reading, writesString, errorNotOpenForOutput, 0},
                                         MisuseRow{reading, writesNumber, errorNotOpenForOutput, 0},
                                         MisuseRow{reading, putsLineEnd, errorNotOpenForOutput, 0},
                                         MisuseRow{reading, flushes, errorNotOpenForOutput, 0}),
                         [](const testing::TestParamInfo<MisuseRow>& info) {
                           // Gives names such as "readChar_writing". GoogleTest needs them unique,
                           // so a pair of operation and state may appear just once in the table.
                           return std::string(info.param.operation.name) + "_" +
                                  stateNames[info.param.state];
                         });

// A pending number must turn the operations into no-ops: the number stays, both modes stay, and no
// byte is read, buffered or written out.
TEST_F(Streams, NothingMovesWhileANumberIsPending) {
  putFile("in", "12\r\n");
  TextStream input;
  TextStream output;
  openFile(input, "in", false);
  openFile(output, "out", true);
  writeString(output, "abc");
  pendingIoError = 7;
  for (const Operation& operation : {readsChar, skipsLine, closes})
    EXPECT_EQ(operation.run(input), 0) << operation.name;
  // isLineEnd is kept out of the loop above because it yields true here, not 0.
  EXPECT_TRUE(isLineEnd(input));
  // opensToRead comes last and meets a stream still open for writing. Without the pending number
  // it would close that stream and open it anew.
  for (const Operation& operation :
       {writesString, writesNumber, putsLineEnd, flushes, closes, opensToRead})
    operation.run(output);
  EXPECT_EQ(pendingIoError, 7);
  EXPECT_EQ(modeOf(input), modeInput);
  EXPECT_EQ(modeOf(output), modeOutput);
  // The three bytes of "abc" are still buffered: the writes added none, and neither the flush nor
  // the close sent them out.
  EXPECT_EQ(output.bufferPos, 3);
  EXPECT_EQ(fileBytes("out"), "");

  pendingIoError = 0;
  // Getting '1' shows that the earlier readChar and skipLine consumed nothing.
  EXPECT_EQ(readChar(input), '1');
  closeStream(input);
  closeStream(output);
  EXPECT_EQ(pendingIoError, 0);
  EXPECT_EQ(fileBytes("out"), "abc");
}

// The lowest descriptor the process has free, which a descriptor kept open
// makes higher.
int lowestFreeDescriptor() {
  // dup returns the lowest free number. It is closed at once, so asking does not change the answer
  // of the next call.
  const int lowest = dup(STDIN_FILENO);
  close(lowest);
  return lowest;
}

// One reopening: the file first written, then the error number and mode expected after
// openForReading.
struct ReopenRow {
  const char* name;
  const char* written; // the file the stream is open on to write "YES"
  IoErrorNumber number;
  StreamMode mode;
};

// GoogleTest finds this by overload and prints the row's name instead of its raw bytes.
void PrintTo(const ReopenRow& row, std::ostream* out) { *out << row.name; }

class Reopening : public Streams, public testing::WithParamInterface<ReopenRow> {};

// An open stream opened again is closed first, its buffer written out, and
// holds no more descriptors after than before. When that close fails, the
// open stops there and the stream is left closed. A character device keeps
// its descriptor at a close, so the full device's stays held either way.
TEST_P(Reopening, ClosesTheStreamFirstAndOpensOnlyWhenThatSucceeds) {
  const ReopenRow& row = GetParam();
  TextStream stream;
  // A name that begins with '/' is taken as it stands, such as the device. Other names are placed
  // in the scratch directory.
  bindStream(stream, row.written[0] == '/' ? row.written : path(row.written));
  openForWriting(stream);
  ASSERT_EQ(pendingIoError, 0);
  // Taken while the stream holds its descriptor. If reopening leaked one, the lowest free number
  // would be higher afterwards.
  const int freeWhileOpen = lowestFreeDescriptor();
  // Three bytes fit in the buffer, so a full device cannot refuse them yet. The refusal comes when
  // the reopening writes the buffer out.
  writeString(stream, "YES");
  openForReading(stream);
  EXPECT_EQ(pendingNumber(), row.number);
  EXPECT_EQ(modeOf(stream), row.mode);
  EXPECT_EQ(lowestFreeDescriptor(), freeWhileOpen);
  if (row.mode == modeInput) {
    // Reading 'Y' back proves the buffer reached the file before it was opened for reading.
    EXPECT_EQ(readChar(stream), 'Y');
    closeStream(stream);
  } else {
    EXPECT_EQ(stream.handle, noHandle);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , Reopening,
    testing::Values(ReopenRow{"writtenOutThenRead", "out", IoErrorNumber{0}, modeInput},
                    ReopenRow{"closeFailsOnAFullDevice", "/dev/full", errorWriteFailed,
                              modeClosed}),
    [](const testing::TestParamInfo<ReopenRow>& info) { return std::string(info.param.name); });

TEST_F(Streams, UnsignedNumbersInDecimal) {
  TextStream stream;
  openFile(stream, "out", true);
  // 0 must still give one digit, and 4294967295 is the largest 32-bit value, which signed
  // arithmetic would turn into -1.
  for (uint32_t value : {0U, 7U, 4294967295U}) {
    writeUnsigned(stream, value);
    endLine(stream);
  }
  closeStream(stream);
  EXPECT_EQ(pendingIoError, 0);
  EXPECT_EQ(fileBytes("out"), "0\r\n7\r\n4294967295\r\n");
}

} // namespace
