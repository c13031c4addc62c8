// Eight bytes taken as one word, as the number line test's digit pass and
// the streams' line-end search read them, whatever the processor's byte
// order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace sign {

// The first byte in the lowest 8 bits.
[[gnu::always_inline]] inline uint64_t eightBytesFirstLowest(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big)
    word = __builtin_bswap64(word);
  return word;
}

} // namespace sign
