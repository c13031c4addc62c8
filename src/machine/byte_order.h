// Eight bytes taken as one word, which the number line test needs in the
// processor's own order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace sign {

// The first byte in the lowest 8 bits, as every processor the program is
// built for keeps a word.
[[gnu::always_inline]] inline uint64_t eightBytesFirstLowest(const uint8_t* bytes) {
  static_assert(std::endian::native == std::endian::little);
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

} // namespace sign
