// Buffered text streams over files and the standard handles. An operation
// never ends the run: it leaves an I/O error number in pendingIoError and
// returns, and does nothing while a number is pending. The number stays
// until a caller clears it; only bindConsoleStreams, which starts a run,
// clears it itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace sign {

// A slot is one of a stream's own operations, called with the stream. A
// record holds its buffer in itself, of streamBufferSize bytes, so that a
// stream needs no memory besides its record.
struct TextStream;
using StreamSlot = void (*)(TextStream&);
constexpr int32_t streamBufferSize = 256;

enum StreamMode : int32_t {
  modeClosed = 0xD7B0,
  modeInput = 0xD7B1,
  modeOutput = 0xD7B2,
};

// The record keeps this shape on purpose: mode values far from 0 tell a
// record never bound (all zero) from a closed one, the counted lineEnd lets
// a bind give another line end, and the four slots, with one
// implementation each here, let a stream of another kind bring its own.
struct TextStream {
  int32_t handle;
  int32_t mode;
  int32_t bufferSize;
  int32_t bufferPos;
  int32_t bufferEnd;
  uint8_t* bufferData;
  StreamSlot openSlot;
  StreamSlot transferSlot;
  StreamSlot flushSlot;
  StreamSlot closeSlot;
  // Reading: the last line ended at a CR that was the buffer's last byte,
  // and an LF that the next refill begins with belongs to that line end.
  bool mayTakeLF;
  char name[256];
  uint8_t lineEnd[4]; // a length byte, then up to three bytes: CR LF
  uint8_t inlineBuffer[streamBufferSize];
};

// The program-wide streams: the input, bound to "sign.in" by the driver;
// the answers, bound to "sign.out"; and standard output, whatever it is (a
// console, a file, a pipe), which only the failure message is written to.
// Start-up binds the first two to the standard input and output until the
// driver rebinds them.
extern TextStream inputStream;
extern TextStream answerStream;
extern TextStream standardOutput;

extern uint16_t pendingIoError;

// Binds the three program-wide streams to the process's standard handles and
// clears the pending number; start-up calls it before the program runs. A
// standard handle that start-up could not take leaves its number pending
// instead, so that the driver's first check ends the run before any file
// is opened.
void bindConsoleStreams();

void bindStream(TextStream& stream, std::string_view name);
void bindConsole(TextStream& stream, int32_t mode, int32_t handle);
void openForReading(TextStream& stream);
void openForWriting(TextStream& stream);

// A line ends before an LF or a CR, and a Ctrl-Z ends the input, so the
// line it stands in too, while ctrlZIsEnd holds, as it does for every
// stream of this program.
constexpr uint8_t LF = 10;
constexpr uint8_t CR = 13;
constexpr uint8_t ctrlZ = 26;
constexpr bool ctrlZIsEnd = true;

// The slow paths of isLineEnd and readChar, for when the buffer cannot
// answer: a number is pending, the stream is not open for reading, or the
// buffer is used up and must be refilled. They stay out of line, so that
// what is inlined at each character is only the test of the buffer.
bool isLineEndSlowPath(TextStream& stream);
uint8_t readCharSlowPath(TextStream& stream);

// While the buffer of a stream open for reading still holds bytes and no
// error is pending, the end-of-line test and readChar look at the buffer
// alone, and inline, so that a caller reads each character without a
// call. hasBufferedInput is that condition, isLineEndByte whether a byte
// ends the line, and nextByteIsLineEnd whether the byte at the read
// position does. The slow paths, skipLine and the line copy take the same
// tests, so that every way of reading agrees on where a line ends.
inline bool hasBufferedInput(const TextStream& stream) {
  return pendingIoError == 0 && stream.mode == modeInput && stream.bufferPos < stream.bufferEnd;
}

inline bool isLineEndByte(uint8_t byte) {
  return byte == LF || byte == CR || (ctrlZIsEnd && byte == ctrlZ);
}

// Whether the byte at the read position of a non-empty buffer ends the line.
inline bool nextByteIsLineEnd(const TextStream& stream) {
  return isLineEndByte(stream.bufferData[stream.bufferPos]);
}

inline bool isLineEnd(TextStream& stream) {
  if (!hasBufferedInput(stream)) [[unlikely]]
    return isLineEndSlowPath(stream);
  return nextByteIsLineEnd(stream);
}

inline uint8_t readChar(TextStream& stream) {
  if (!hasBufferedInput(stream)) [[unlikely]]
    return readCharSlowPath(stream);
  return stream.bufferData[stream.bufferPos++];
}

// Copies the bytes of the current line that the buffer holds, up to the
// line end and at most room of them, to place and returns their count. It
// does what readChar and finishRead do for each of those bytes, and
// nothing where those might act: a used-up buffer, a pending error, a
// stream not open for reading or one whose reads are flushed copy none.
int32_t readBufferedLine(TextStream& stream, uint8_t* place, int32_t room);

// Flushes a stream whose flush slot is set; a stream open for reading has
// none, so this does nothing there.
void finishRead(TextStream& stream);

void skipLine(TextStream& stream);

void writeString(TextStream& stream, std::string_view string);
void writeUnsigned(TextStream& stream, uint32_t value);
void endLine(TextStream& stream);

void flushStream(TextStream& stream);
void closeStream(TextStream& stream);

bool isCharDevice(int32_t handle);

} // namespace sign
