// Lines answered both ways: as the program answers them, from the remainder
// where the reduction cannot fail, and by the checked reduction alone. The
// test links its own mayAnswerFromRemainder in place of the program's, so
// that one build runs both ways. The lines go three at a time through
// whole runs of the driver over the scripted platform layer, and every
// line must leave the same answer, exit status and failure message byte
// for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "number_line/number_line.h"
#include "run_in_process.h"
#include "run_rules.h"
#include "scripted_platform.h"
#include "textio/textio.h"

namespace {

bool fromRemainder = true;

// One run of the driver over the lines, taking the remainder where it may
// or the checked reduction for every line.
RunOutcome runOver(const std::string& signIn, bool remainder) {
  scripted::reset();
  scripted::putFile("sign.in", signIn);
  fromRemainder = remainder;
  return scripted::runInProcess();
}

size_t answerCount(const RunOutcome& outcome) {
  const std::string signOut = outcome.signOut.value_or(std::string());
  return static_cast<size_t>(std::count(signOut.begin(), signOut.end(), '\n'));
}

// The n-th line of a set, made when it is needed.
using LineAt = std::function<std::string(size_t)>;

// Answers the lines three to a run, both ways; a failing line ends its
// run, and the next run starts after it. Returns what differs at the first
// run whose outcome differs, or nothing.
std::string compareBothWays(const LineAt& lineAt, size_t count) {
  for (size_t from = 0; from < count;) {
    std::string signIn;
    for (size_t i = from; i < count && i < from + 3; ++i)
      signIn += lineAt(i) + "\r\n";
    const RunOutcome built = runOver(signIn, true);
    const RunOutcome checked = runOver(signIn, false);
    if (built != checked)
      return "lines from " + std::to_string(from) + ": \"" + escapedBytes(signIn) +
             "\"\nas built:\n" + describedOutcome(built) + "checked:\n" + describedOutcome(checked);
    from += std::min(answerCount(built) + 1, size_t{3});
  }
  return "";
}

// Every line of up to 5 characters over the digits and the bytes just
// below and above them ('/', ':') and NUL: those of 3 to 5 characters,
// and the shorter ones, which both ways must refuse alike.
TEST(AnswerWays, EveryShortLineOverDigitsAndTheirNeighbours) {
  static const std::string alphabet("0123456789/:\0", 13);
  constexpr size_t longest = 5;
  size_t ofLength[longest + 1] = {1};
  for (size_t length = 1; length <= longest; ++length)
    ofLength[length] = ofLength[length - 1] * alphabet.size();
  const auto lineAt = [&](size_t index) {
    size_t length = 0;
    for (; index >= ofLength[length]; ++length)
      index -= ofLength[length];
    std::string line(length, ' ');
    for (size_t k = length; k > 0; --k, index /= alphabet.size())
      line[k - 1] = alphabet[index % alphabet.size()];
    return line;
  };
  size_t count = 0;
  for (const size_t lines : ofLength)
    count += lines;
  EXPECT_EQ(lineAt(0), "");
  EXPECT_EQ(lineAt(count - 1), std::string(longest, '\0'));
  EXPECT_EQ(compareBothWays(lineAt, count), "");
}

std::string randomDigits(std::mt19937& random, size_t length) {
  std::uniform_int_distribution<int> digit('0', '9');
  std::string digits;
  for (size_t i = 0; i < length; ++i)
    digits += static_cast<char>(digit(random));
  return digits;
}

// Lines of up to 1000 digits that begin with 1 to 9, with one 0 and with a
// run of them.
TEST(AnswerWays, RandomLongLinesWithAndWithoutALeadingZero) {
  std::mt19937 random(17);
  std::uniform_int_distribution<size_t> length(6, 1000);
  std::uniform_int_distribution<int> leading('1', '9');
  std::uniform_int_distribution<size_t> zeros(2, 10);
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    const size_t size = length(random);
    lines.push_back(static_cast<char>(leading(random)) + randomDigits(random, size - 1));
    lines.push_back("0" + randomDigits(random, size - 1));
    const size_t run = std::min(zeros(random), size - 1);
    lines.push_back(std::string(run, '0') + static_cast<char>(leading(random)) +
                    randomDigits(random, size - run - 1));
  }
  for (const size_t size : {size_t{999}, size_t{1000}})
    lines.push_back(static_cast<char>(leading(random)) + randomDigits(random, size - 1));
  EXPECT_EQ(compareBothWays([&](size_t index) { return lines[index]; }, lines.size()), "");
}

// Every byte that is neither a digit nor a line end, at every place of a
// line whose digits are taken partly one by one and partly eight at a
// time.
TEST(AnswerWays, OneOtherByteAnywhereInALongerLine) {
  std::mt19937 random(17);
  const std::string digits = "1" + randomDigits(random, 18);
  std::vector<std::string> lines;
  for (int byte = 0; byte < 256; ++byte) {
    if ((byte >= '0' && byte <= '9') || byte == LF || byte == CR || byte == ctrlZ)
      continue;
    for (size_t place = 0; place < digits.size(); ++place) {
      std::string line = digits;
      line[place] = static_cast<char>(byte);
      lines.push_back(line);
    }
  }
  EXPECT_EQ(compareBothWays([&](size_t index) { return lines[index]; }, lines.size()), "");
}

} // namespace

bool sign::mayAnswerFromRemainder() { return fromRemainder; }
