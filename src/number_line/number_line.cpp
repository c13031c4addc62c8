// The number line test: reads one line and answers whether its number is
// a multiple of 17, by the reduction in checked 16-bit arithmetic or, where
// that cannot fail, from the line's remainder by 17.
#include "number_line/number_line.h"

#include <string_view>

#include "checks/checks.h"
#include "machine/byte_order.h"
#include "number_line/checked_arithmetic.h"
#include "textio/textio.h"

namespace sign {

using namespace std::string_view_literals;

namespace {

// The remainder by 17 of a line of 3 to 1000 digits that does not begin
// with '0' or has exactly three; -1 for any other line. The digits in
// front of the last multiple of eight are taken one by one, the rest eight
// at a time: 10^8 leaves 16, that is -1, by 17, so v * 10^8 + g leaves
// what g - v leaves.
int32_t digitsRemainder(const uint8_t* line, int16_t length) {
  if (length < 3 || (line[0] == '0' && length != 3))
    return -1;
  int64_t rest = 0;
  int32_t taken = 0;
  for (; taken < length % 8; ++taken) {
    const uint32_t digit = line[taken] - uint32_t{'0'};
    if (digit > 9)
      return -1;
    rest = rest * 10 + digit;
  }
  for (; taken < length; taken += 8) {
    // The eight characters as one word, the first in the lowest byte.
    uint64_t group = eightBytesFirstLowest(line + taken);
    // A byte is a digit when its high half is 3 both as it is and with 6
    // added; a byte that the addition carries out of fails the first.
    constexpr uint64_t highHalves = 0xF0F0F0F0F0F0F0F0;
    constexpr uint64_t threes = 0x3030303030303030;
    if ((group & highHalves) != threes || ((group + 0x0606060606060606) & highHalves) != threes)
      return -1;
    // Neighbouring digits, then pairs, then fours are joined, each join
    // leaving its value in the lower half of the lane twice as wide.
    group &= 0x0F0F0F0F0F0F0F0F;
    group = (group * 10 + (group >> 8)) & 0x00FF00FF00FF00FF;
    group = (group * 100 + (group >> 16)) & 0x0000FFFF0000FFFF;
    group = (group * 10000 + (group >> 32)) & 0xFFFFFFFF;
    rest = static_cast<int64_t>(group) - rest;
  }
  const auto remainder = static_cast<int32_t>(rest % 17);
  return remainder < 0 ? remainder + 17 : remainder;
}

} // namespace

// Lines that cannot fail are answered from their remainder. The definition
// is weak so that a test can link its own, which says no, and compare the
// answers with those of the checked reduction.
[[gnu::weak]] bool mayAnswerFromRemainder() { return true; }

// Drops the last digit d and subtracts 5d from the number in front of it
// until three digits are left: 10r + d is a multiple of 17 exactly when
// r - 5d is. Only the two lowest digits of r are rewritten, borrowing 100
// from the digits in front when the window is smaller than 5d.
[[gnu::noinline]] void answerNumberLine() {
  uint8_t line[longestLine];
  // In a step, the value of the window of the last two digits, then that
  // less fiveTimesDropped; at the end, the value of the last three digits.
  int16_t window;
  int16_t fiveTimesDropped;
  // While reading, the count of characters stored; in a borrow, the
  // position borrowed from.
  int16_t position;
  // The length of the line, then of the number as the steps shorten it.
  int16_t length;

  // A character's value is its code less 48, whether it is a digit or not.
  const auto valueOf = [](uint8_t character) __attribute__((always_inline))->int16_t {
    return checked16(checkedSub(character, 48));
  };
  // Values outside -48..207 wrap to the low 8 bits of their code.
  const auto characterOf = [](int16_t value) __attribute__((always_inline))->uint8_t {
    return static_cast<uint8_t>(checkedAdd(value, 48));
  };

  // The line is not cleared first: no position past its end is ever read,
  // and the clear would cost a short line a third of its work.
  //
  // What the buffer holds of the line is copied in one step; the character
  // loop reads only where the buffer is used up, so that a refill, its
  // error and the test of a 1001st character's index come where they
  // would come character by character.
  position = static_cast<int16_t>(readBufferedLine(inputStream, line, longestLine));
  while (!isLineEnd(inputStream)) {
    position = checked16(checkedAdd(position, 1));
    uint8_t& next = at(line, position);
    next = readChar(inputStream);
    checkIo();
    finishRead(inputStream);
    checkIo();
    position = static_cast<int16_t>(
        position + readBufferedLine(inputStream, line + position, longestLine - position));
  }
  skipLine(inputStream);
  checkIo();
  length = position;

  // A line of 3 to 1000 digits that does not begin with '0', or has
  // exactly three, is answered from its remainder by 17, for there the
  // reduction can neither fail nor answer otherwise. Each step keeps
  // whether the number is a multiple (10r + d is one exactly when r - 5d
  // is: -5 is 10's inverse mod 17); a number of n >= 4 characters that
  // began without a leading zero stays at least 10^(n-1) - 51 through the
  // steps, so r >= 94 covers 5d <= 45 and no borrow runs off the front;
  // and with digits alone every value fits 16 bits. Every other line
  // takes the checked reduction.
  const int32_t remainder = mayAnswerFromRemainder() ? digitsRemainder(line, length) : -1;
  if (remainder >= 0) {
    window = static_cast<int16_t>(remainder);
  } else {
    while (length >= 4) {
      fiveTimesDropped = checked16(checkedMul(5, valueOf(at(line, length))));
      length = checked16(checkedSub(length, 1));
      const int32_t tens = checkedMul(10, valueOf(at(line, checkedSub(length, 1))));
      window = checked16(checkedAdd(tens, valueOf(at(line, length))));
      if (window < fiveTimesDropped) {
        window = checked16(checkedAdd(window, 100));
        position = checked16(checkedSub(length, 2));
        while (at(line, position) == '0') {
          at(line, position) = '9';
          position = checked16(checkedSub(position, 1));
        }
        at(line, position) = characterOf(checked16(checkedSub(valueOf(at(line, position)), 1)));
      }
      window = checked16(checkedSub(window, fiveTimesDropped));
      at(line, checkedSub(length, 1)) = characterOf(checked16(window / 10));
      at(line, length) = characterOf(checked16(window % 10));
    }

    int32_t value = checkedMul(100, valueOf(at(line, checkedSub(length, 2))));
    value = checkedAdd(value, checkedMul(10, valueOf(at(line, checkedSub(length, 1)))));
    value = checkedAdd(value, valueOf(at(line, length)));
    window = checked16(value);
  }

  writeString(answerStream, window % 17 == 0 ? "YES"sv : "NO"sv);
  checkIo();
  endLine(answerStream);
  checkIo();
}

} // namespace sign
