// Reading the buffered part of a line in one step, for a reader that would
// otherwise take it character by character.
#include "textio/textio.h"

#include <algorithm>
#include <cstring>

namespace {

// How many of the first length bytes of run come before the first end.
size_t before(const uint8_t* run, uint8_t end, size_t length) {
  const void* found = std::memchr(run, end, length);
  return found == nullptr ? length : static_cast<size_t>(static_cast<const uint8_t*>(found) - run);
}

} // namespace

// A run this short is looked through byte by byte, in one pass for every
// line end, which costs less than the calls of three searches.
constexpr size_t shortRun = 16;

// Each search of a longer run is bounded by what the one before it found,
// so that no search looks past the nearest line end found so far.
int32_t readBufferedLine(TextStream& stream, uint8_t* place, int32_t room) {
  if (!hasBufferedInput(stream) || stream.flushSlot != nullptr)
    return 0;
  const uint8_t* const run = stream.bufferData + stream.bufferPos;
  size_t length = static_cast<size_t>(std::min(room, stream.bufferEnd - stream.bufferPos));
  if (length <= shortRun) {
    size_t count = 0;
    while (count < length && !isLineEndByte(run[count]))
      ++count;
    length = count;
  } else {
    length = before(run, LF, length);
    length = before(run, CR, length);
    if (ctrlZIsEnd)
      length = before(run, ctrlZ, length);
  }
  std::memcpy(place, run, length);
  stream.bufferPos += static_cast<int32_t>(length);
  return static_cast<int32_t>(length);
}
