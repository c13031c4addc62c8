// Writing a whole buffer through a system whose write may take only part
// of it, the same rule for every platform layer.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace sign {

// What one write of the system did: the bytes it took, or the system
// code of its failure (0 when it did not fail).
struct WrittenPart {
  int32_t taken;
  uint32_t failure;
};

using WritePart = WrittenPart (*)(int32_t handle, const uint8_t* place, int32_t count);

// Writes on until every byte is taken; 0 then, or the system code of the
// write that failed. A write that takes no byte and reports no error
// would be made for ever, so it is a failure of the system.
inline uint32_t writeWhole(int32_t handle, const uint8_t* place, int32_t count,
                           WritePart writePart) {
  for (int32_t done = 0; done < count;) {
    const WrittenPart part = writePart(handle, place + done, count - done);
    if (part.failure != 0)
      return part.failure;
    if (part.taken == 0)
      return systemGeneralFailure;
    done += part.taken;
  }
  return 0;
}

} // namespace sign
