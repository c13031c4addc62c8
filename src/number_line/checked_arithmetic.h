// The arithmetic of the number line test: 32-bit operations tested for
// overflow, a 16-bit test before each store and an index test before each
// access to the line. They are inlined so that a failed test is reported
// from the test itself. The trap after each failing call is never reached:
// it keeps the call's return address inside the caller and tells the
// compiler that the run ends there, so that a value once tested is known to
// be in range and later tests that can no longer fail fall away.
#pragma once

#include <cstdint>
#include <iterator>

#include "checks/checks.h"
#include "machine/check_attributes.h"

namespace sign {
// Local to each file that uses them, so that for an address inside one of
// them GCC's debugging information names the routine it was inlined into;
// under clang, INLINED_TEST (machine/check_attributes.h) sees to that.
namespace {

template <typename Overflows>
INLINED_TEST inline int32_t checked32(int32_t left, int32_t right, Overflows overflows) {
  int32_t result;
  if (overflows(left, right, &result)) [[unlikely]] {
    overflowError();
    __builtin_trap();
  }
  return result;
}

INLINED_TEST inline int32_t checkedAdd(int32_t left, int32_t right) {
  return checked32(left, right, [](int32_t first, int32_t second, int32_t* sum) {
    return __builtin_add_overflow(first, second, sum);
  });
}

INLINED_TEST inline int32_t checkedSub(int32_t left, int32_t right) {
  return checked32(left, right, [](int32_t first, int32_t second, int32_t* difference) {
    return __builtin_sub_overflow(first, second, difference);
  });
}

INLINED_TEST inline int32_t checkedMul(int32_t left, int32_t right) {
  return checked32(left, right, [](int32_t first, int32_t second, int32_t* product) {
    return __builtin_mul_overflow(first, second, product);
  });
}

INLINED_TEST inline int16_t checked16(int32_t value) {
  if (value < -32768 || value > 32767) [[unlikely]] {
    rangeError();
    __builtin_trap();
  }
  return static_cast<int16_t>(value);
}

// The most characters a line may have.
constexpr int16_t longestLine = 1000;

// The line's characters are numbered from 1 to the line's size, as the
// reduction counts them.
INLINED_TEST inline uint8_t& at(uint8_t (&line)[longestLine], int32_t index) {
  if (index < 1 || index > static_cast<int32_t>(std::size(line))) [[unlikely]] {
    rangeError();
    __builtin_trap();
  }
  return line[index - 1];
}

} // namespace
} // namespace sign
