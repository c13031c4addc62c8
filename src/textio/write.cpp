// Writing into a stream's buffer. A full buffer is written out only when
// more bytes need room, at a flush or at a close; a stream on a character
// device also writes out at every line end.
#include <cstring>

#include "textio/internal.h"

namespace {

void putBytes(TextStream& stream, const uint8_t* bytes, int32_t count) {
  int32_t room = stream.bufferSize - stream.bufferPos;
  while (count > room) {
    std::memcpy(stream.bufferData + stream.bufferPos, bytes, static_cast<size_t>(room));
    stream.bufferPos += room;
    stream.transferSlot(stream);
    bytes += room;
    count -= room;
    room = stream.bufferSize - stream.bufferPos;
  }
  std::memcpy(stream.bufferData + stream.bufferPos, bytes, static_cast<size_t>(count));
  stream.bufferPos += count;
}

// Blanks are put only for a width wider than the string, which no caller
// asks for, so one byte at a time is plenty.
void putBlanks(TextStream& stream, int32_t count) {
  const uint8_t blank = ' ';
  for (; count > 0; --count)
    putBytes(stream, &blank, 1);
}

} // namespace

void writeString(int32_t width, TextStream& stream, std::string_view string) {
  if (!readyToWrite(stream))
    return;
  const auto length = static_cast<int32_t>(string.size());
  if (length < width)
    putBlanks(stream, width - length);
  putBytes(stream, reinterpret_cast<const uint8_t*>(string.data()), length);
}

void writeUnsigned(int32_t width, TextStream& stream, uint32_t value) {
  if (pendingIoError != 0)
    return;
  char digits[10];
  int first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  writeString(width, stream, std::string_view(digits + first, sizeof digits - first));
}

void endLine(TextStream& stream) {
  if (!readyToWrite(stream))
    return;
  putBytes(stream, stream.lineEnd + 1, stream.lineEnd[0]);
  if (stream.flushSlot != nullptr)
    stream.flushSlot(stream);
}
