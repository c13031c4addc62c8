// Reading the buffered part of a line in one step, for a reader that would
// otherwise take it character by character.
#include <algorithm>
#include <cstring>

#include "machine/byte_order.h"
#include "textio/textio.h"

namespace sign {

namespace {

// The first byte that is no control byte.
constexpr uint8_t firstPrintable = 32;

// The search below passes over every word without a control byte, which
// finds each line end only while every line-end byte is a control byte.
static_assert(LF < firstPrintable && CR < firstPrintable && ctrlZ < firstPrintable,
              "the word-at-a-time search would pass over a line end");

// How many of the first length bytes of run come before the first line
// end. Every line end is a control byte, as few other bytes of a line are:
// a word of eight bytes with none is passed over whole, and only a word
// with one is looked at byte by byte.
size_t beforeLineEnd(const uint8_t* run, size_t length) {
  constexpr uint64_t lanes = 0x0101010101010101;
  size_t count = 0;
  for (; count + 8 <= length; count += 8) {
    const uint64_t word = eightBytesFirstLowest(run + count);
    // A lane holding a control byte sets its high bit here: the
    // subtraction borrows through it and the lane had the bit clear. A lane
    // above one that borrowed may be marked as well, which only sends the
    // word to the byte-by-byte look.
    if (((word - lanes * firstPrintable) & ~word & lanes * 0x80) == 0)
      continue;
    for (size_t each = count; each < count + 8; ++each)
      if (isLineEndByte(run[each]))
        return each;
  }
  while (count < length && !isLineEndByte(run[count]))
    ++count;
  return count;
}

} // namespace

int32_t readBufferedLine(TextStream& stream, uint8_t* place, int32_t room) {
  if (!hasBufferedInput(stream) || stream.flushSlot != nullptr)
    return 0;
  const uint8_t* const run = stream.bufferData + stream.bufferPos;
  const size_t length =
      beforeLineEnd(run, static_cast<size_t>(std::min(room, stream.bufferEnd - stream.bufferPos)));
  std::memcpy(place, run, length);
  stream.bufferPos += static_cast<int32_t>(length);
  return static_cast<int32_t>(length);
}

} // namespace sign
