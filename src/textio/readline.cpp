// Reading the buffered part of a line in one step, for a reader that would
// otherwise take it character by character.
#include "textio/textio.h"

#include <algorithm>
#include <cstring>

// Each search is bounded by what the one before it found, so that every
// search looks only at bytes still in front of the nearest line end.
int32_t readBufferedLine(TextStream& stream, uint8_t* place, int32_t room) {
  if (!hasBufferedInput(stream) || stream.flushSlot != nullptr)
    return 0;
  const uint8_t* const run = stream.bufferData + stream.bufferPos;
  size_t length = static_cast<size_t>(std::min(room, stream.bufferEnd - stream.bufferPos));
  for (const uint8_t end : {LF, CR, ctrlZ}) {
    if (end == ctrlZ && !ctrlZIsEnd)
      continue;
    const void* found = std::memchr(run, end, length);
    if (found != nullptr)
      length = static_cast<size_t>(static_cast<const uint8_t*>(found) - run);
  }
  std::memcpy(place, run, length);
  stream.bufferPos += static_cast<int32_t>(length);
  return static_cast<int32_t>(length);
}
