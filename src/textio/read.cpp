// Reading a stream line by line. A line ends at LF, CR LF or a lone CR; a
// Ctrl-Z ends the input and is never consumed, so from there on, as at the
// end of the file, every line reads as empty.
#include "textio/internal.h"

namespace {

bool isUsedUp(const TextStream& stream) { return stream.bufferPos >= stream.bufferEnd; }

bool atCtrlZ(const TextStream& stream) {
  return ctrlZIsEnd && stream.bufferData[stream.bufferPos] == ctrlZ;
}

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

bool isLineEndRefilling(TextStream& stream) {
  if (!checkReadable(stream))
    return true;
  return isUsedUp(stream) || nextByteIsLineEnd(stream);
}

uint8_t readCharRefilling(TextStream& stream) {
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

// A CR LF pair split across two refills is still one line end: the buffer
// is refilled before the byte after the CR is looked at.
void skipLine(TextStream& stream) {
  if (!checkReadable(stream))
    return;
  if (isUsedUp(stream)) {
    finishRead(stream);
    return;
  }
  if (atCtrlZ(stream))
    return;
  for (;;) {
    const uint8_t current = stream.bufferData[stream.bufferPos++];
    if (current == LF)
      return;
    refillIfUsedUp(stream);
    if (isUsedUp(stream)) {
      finishRead(stream);
      return;
    }
    if (atCtrlZ(stream))
      return;
    if (current == CR) {
      if (stream.bufferData[stream.bufferPos] == LF)
        ++stream.bufferPos;
      return;
    }
  }
}
