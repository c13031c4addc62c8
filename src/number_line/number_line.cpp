// The number line test: reads one line and answers whether its number is
// a multiple of 17, by the reduction in checked 16-bit arithmetic or, where
// no step of it fails, from the value it ends with, found in one pass.
#include "number_line/number_line.h"

#include <array>
#include <string_view>

#include "checks/checks.h"
#include "machine/byte_order.h"
#include "number_line/checked_arithmetic.h"
#include "textio/textio.h"

namespace sign {

using namespace std::string_view_literals;

namespace {

// The value of eight characters that are all digits; -1 when one is not.
[[gnu::always_inline]] inline int64_t eightDigits(const uint8_t* characters) {
  // The eight characters as one word, the first in the lowest byte.
  uint64_t group = eightBytesFirstLowest(characters);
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
  return static_cast<int64_t>(group);
}

// What 10^-k leaves by 51, for k from 0 to 15: 46 is 10's inverse (460 is
// 9 * 51 + 1), and 10^16 leaves 1, so k mod 16 is all that counts.
constexpr auto tenToTheMinus = [] {
  std::array<uint8_t, 16> powers{};
  uint32_t power = 1;
  for (uint8_t& entry : powers) {
    entry = static_cast<uint8_t>(power);
    power = power * 46 % 51;
  }
  return powers;
}();

// The value the reduction ends with on a line of n >= 3 digits where no
// step fails; -1 where a step fails or a character is not a digit.
//
// A step turns v = 10r + d into r - 5d = (v - 51d) / 10, so after the n - 3
// steps the number is (v - 51D) / 10^(n-3), D the number the dropped digits
// make, and it leaves by 51 what v * 10^-(n-3) leaves. It is also T, the
// number of the first three characters, less a carry from 0 to 50: after k
// steps the number is N - c, N that of the first n - k characters and c a
// carry, 0 at first. With x the last of those characters less c, N - c is
// 10 * N' + x, N' the number of the characters in front of it, so the step
// drops d = x mod 10 and leaves N' - c' with c' = 5d - floor(x / 10), which
// is 0 to 50 again, for x is -50 to 9. Of the 51 values T - 50 to T just
// one leaves the remainder. A step fails where it would leave a number
// below 0 (its borrow runs off the front), and from there each step would
// leave one below 0 again, so a step fails exactly when that value is
// negative.
int32_t reducedValue(const uint8_t* line, int32_t length) {
  if (length < 3)
    return -1;
  // v by 51, 16 digits at a time: 10^16 leaves 1 by 51, so v leaves what
  // the sum of its blocks of 16 digits, counted from the end, leaves. The
  // digits in front of the last multiple of 16 are taken one by one.
  uint64_t blocks = 0;
  int32_t taken = 0;
  for (; taken < length % 16; ++taken) {
    const uint32_t digit = line[taken] - uint32_t{'0'};
    if (digit > 9)
      return -1;
    blocks = blocks * 10 + digit;
  }
  for (; taken < length; taken += 16) {
    const int64_t high = eightDigits(line + taken);
    const int64_t low = eightDigits(line + taken + 8);
    if (high < 0 || low < 0)
      return -1;
    blocks += static_cast<uint64_t>(high * 100000000 + low);
  }
  const int32_t firstThree = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  // A number below 51 * 51 that leaves what v * 10^-(n-3) leaves by 51;
  // the carry leaves what T less it leaves.
  const uint32_t shifted = static_cast<uint32_t>(blocks % 51) * tenToTheMinus[(length - 3) % 16];
  const auto carry =
      static_cast<int32_t>((static_cast<uint32_t>(firstThree) + 51 * 51 - shifted) % 51);
  return firstThree >= carry ? firstThree - carry : -1;
}

} // namespace

// Lines that no step fails on are answered from their value, a choice the
// program's build makes as it compiles, so that the other way costs
// nothing. The tests that compare the answers with those of the checked
// reduction alone compile this file again with SIGN_WAY_SET_BY_TEST, and
// there the choice is a variable they set before each run.
#ifdef SIGN_WAY_SET_BY_TEST
bool mayAnswerFromRemainder = true;
#else
constexpr bool mayAnswerFromRemainder = true;
#endif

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

  // A line of digits on which no step of the reduction fails is answered
  // from the value the reduction ends with, which reducedValue finds
  // without the steps; there no other check can fail either, for every
  // value fits 16 bits. Every other line takes the checked reduction and
  // fails where it fails.
  const int32_t reduced = mayAnswerFromRemainder ? reducedValue(line, length) : -1;
  if (reduced >= 0) {
    window = static_cast<int16_t>(reduced);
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
