// Reading a stream line by line. A line ends at LF, CR LF or a lone CR; a
// Ctrl-Z ends the input and is never consumed, so from there on, as at the
// end of the file, every line reads as empty.
#include "textio/internal.h"

namespace sign {

namespace {

bool isUsedUp(const TextStream& stream) { return stream.bufferPos >= stream.bufferEnd; }

// A refill after a line that ended at a CR, the last byte of the buffer
// before it, takes an LF it begins with as the rest of that line end; when
// the LF is all it brought, the buffer is refilled once more.
void refillIfUsedUp(TextStream& stream) {
  if (!isUsedUp(stream))
    return;
  stream.transferSlot(stream);
  if (!stream.mayTakeLF)
    return;
  stream.mayTakeLF = false;
  if (!isUsedUp(stream) && stream.bufferData[stream.bufferPos] == LF) {
    ++stream.bufferPos;
    if (isUsedUp(stream))
      stream.transferSlot(stream);
  }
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
// and a Ctrl-Z not at all. A line's end is known at its CR: when the CR is
// the buffer's last byte, nothing more is read for the LF that may follow,
// so a run that reads no further line reads nothing past it, and a CR LF
// pair split across two refills is still one line end, since the next
// refill takes the LF.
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
  if (isUsedUp(stream))
    stream.mayTakeLF = true;
  else if (stream.bufferData[stream.bufferPos] == LF)
    ++stream.bufferPos;
}

} // namespace sign
