// Reading a stream line by line. A line ends at LF, CR LF or a lone CR; a
// Ctrl-Z ends the input and is never consumed, so from there on, as at the
// end of the file, every line reads as empty.
#include "textio/internal.h"

namespace sign {

namespace {

bool isUsedUp(const TextStream& stream) { return stream.bufferPos >= stream.bufferEnd; }

void refillIfUsedUp(TextStream& stream) {
  if (isUsedUp(stream))
    stream.transferSlot(stream);
}

// The end of the file is not remembered: each test of a used-up buffer
// asks the platform again.
bool checkReadable(TextStream& stream) {
  if (!readyToRead(stream))
    return false;
  refillIfUsedUp(stream);
  return true;
}

} // namespace

bool isLineEndSlowPath(TextStream& stream) {
  if (!checkReadable(stream))
    return true;
  return isUsedUp(stream) || nextByteIsLineEnd(stream);
}

uint8_t readCharSlowPath(TextStream& stream) {
  if (!checkReadable(stream))
    return 0;
  if (isUsedUp(stream))
    return ctrlZ;
  return stream.bufferData[stream.bufferPos++];
}

void finishRead(TextStream& stream) {
  if (stream.flushSlot != nullptr)
    stream.flushSlot(stream);
}

// The line's characters are passed over up to its line end, which is
// then taken as it ends the line: an LF alone, a CR with an LF after it,
// and a Ctrl-Z not at all. A CR LF pair split across two refills is still
// one line end: the buffer is refilled before the byte after the CR is
// looked at.
void skipLine(TextStream& stream) {
  if (!checkReadable(stream))
    return;
  for (;;) {
    if (isUsedUp(stream)) {
      finishRead(stream);
      return;
    }
    if (nextByteIsLineEnd(stream))
      break;
    ++stream.bufferPos;
    refillIfUsedUp(stream);
  }
  const uint8_t end = stream.bufferData[stream.bufferPos];
  if (end == ctrlZ)
    return;
  ++stream.bufferPos;
  if (end == LF)
    return;
  refillIfUsedUp(stream);
  if (isUsedUp(stream)) {
    finishRead(stream);
    return;
  }
  if (stream.bufferData[stream.bufferPos] == LF)
    ++stream.bufferPos;
}

} // namespace sign
