// Writing into a stream's buffer. A full buffer is written out only when
// more bytes need room, at a flush or at a close; a stream on a character
// device also writes out at every line end.
#include <cstring>

#include "textio/internal.h"

namespace sign {

namespace {

// A write that fails drops the buffer and leaves its number pending; the
// bytes after it are dropped too, so that one call fails with one write.
[[gnu::noinline]] void putBytesWritingOut(TextStream& stream, const uint8_t* bytes, int32_t count) {
  int32_t room = stream.bufferSize - stream.bufferPos;
  while (count > room) {
    std::memcpy(stream.bufferData + stream.bufferPos, bytes, static_cast<size_t>(room));
    stream.bufferPos += room;
    stream.transferSlot(stream);
    if (pendingIoError != 0)
      return;
    bytes += room;
    count -= room;
    room = stream.bufferSize - stream.bufferPos;
  }
  std::memcpy(stream.bufferData + stream.bufferPos, bytes, static_cast<size_t>(count));
  stream.bufferPos += count;
}

// Bytes that fit the buffer, as every write of a short line does, take a
// path of their own that keeps no register across a call.
void putBytes(TextStream& stream, const uint8_t* bytes, int32_t count) {
  if (count > stream.bufferSize - stream.bufferPos) [[unlikely]]
    return putBytesWritingOut(stream, bytes, count);
  std::memcpy(stream.bufferData + stream.bufferPos, bytes, static_cast<size_t>(count));
  stream.bufferPos += count;
}

} // namespace

void writeString(TextStream& stream, std::string_view string) {
  if (readyToWrite(stream))
    putBytes(stream, reinterpret_cast<const uint8_t*>(string.data()),
             static_cast<int32_t>(string.size()));
}

// No digits are formed while a number is pending; a misuse is writeString's
// to decide.
void writeUnsigned(TextStream& stream, uint32_t value) {
  if (pendingIoError != 0)
    return;
  char digits[10];
  int first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  writeString(stream, std::string_view(digits + first, sizeof digits - first));
}

// A write-out that failed while the line end was put leaves its number,
// and the line is not flushed after it.
void endLine(TextStream& stream) {
  if (!readyToWrite(stream))
    return;
  putBytes(stream, stream.lineEnd + 1, stream.lineEnd[0]);
  if (pendingIoError == 0 && stream.flushSlot != nullptr)
    stream.flushSlot(stream);
}

} // namespace sign
