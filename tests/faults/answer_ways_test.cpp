// Lines answered both ways: as the program answers them, in one pass where
// no step of the reduction fails, and by the checked reduction alone. The
// test links the build of the number line test whose way it sets before
// each run (answer_way.h), so that one build runs both ways. The lines go
// three at a time through whole runs of the driver over the scripted
// platform layer, and every line must leave the same answer, exit status
// and failure message byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "answer_way.h"
#include "run_in_process.h"
#include "run_rules.h"
#include "scripted_platform.h"
#include "textio/textio.h"

using namespace sign;

namespace {

// One run of the driver over the lines, taking the remainder where it may
// or the checked reduction for every line.
RunOutcome runOver(const std::string& signIn, bool remainder) {
  scripted::reset();
  scripted::putFile("sign.in", signIn);
  mayAnswerFromRemainder = remainder;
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

// A line of digits with zeros in front, and the answer the reduction
// gives it: "YES", "NO", or "" where one of its steps fails.
struct LeadingZeroCase {
  const char* name;
  std::string line;
  std::string answer;
};

// A line of `length` characters, zeros in front, whose first `steps` steps
// reach the number `reached`, dropping digits drawn at random. The step
// back from v that drops d is 10v + 51d, so the line's number is reached *
// 10^steps plus 51 * d_k * 10^k for the digit d_k that step k + 1 drops.
std::string lineReaching(int reached, size_t steps, size_t length) {
  std::mt19937 random(static_cast<uint32_t>(steps) * 1000 + static_cast<uint32_t>(reached));
  std::uniform_int_distribution<int> digit(0, 9);
  std::string line = std::to_string(reached) + std::string(steps, '0');
  line.insert(0, length - line.size(), '0');
  for (size_t place = 0; place < steps; ++place) {
    int carry = 51 * digit(random);
    for (size_t end = length - place; carry > 0; --end) {
      carry += line[end - 1] - '0';
      line[end - 1] = static_cast<char>('0' + carry % 10);
      carry /= 10;
    }
  }
  return line;
}

// 17 is the first number a step fails on (1 < 5 * 7); one that reaches 17
// with n - k characters fails at step k + 1. Each line begins with '0'.
const LeadingZeroCase leadingZeroCases[] = {
    {"zerosOnly4", "0000", "YES"},
    {"zerosOnly1000", std::string(1000, '0'), "YES"},
    {"multiple4", "0170", "YES"},
    {"nonMultiple4", "0171", "NO"},
    {"leavesZero4", "0051", "YES"},
    {"leavesZeroAtFirstStep1000", std::string(996, '0') + "0459", "YES"},
    {"multiple1000", lineReaching(34, 997, 1000), "YES"},
    {"nonMultiple1000", lineReaching(35, 997, 1000), "NO"},
    {"leavesZero1000", lineReaching(0, 997, 1000), "YES"},
    {"failsAtFirstStep4", "0017", ""},
    {"failsAtFirstStep1000", std::string(997, '0') + "449", ""},
    {"failsAtLastStep5", "00170", ""},
    {"failsAtLastStep1000", lineReaching(17, 996, 1000), ""},
    {"failsAfterItsZerosAreDropped1000", std::string(990, '0') + "1700000000", ""},
    {"failsHalfWay1000", lineReaching(17, 499, 1000), ""},
    {"failsAtStep17Of20", lineReaching(17, 16, 23), ""},
};

// A failed row is named, not dumped byte by byte.
void PrintTo(const LeadingZeroCase& row, std::ostream* out) { *out << row.name; }

class LeadingZero : public testing::TestWithParam<LeadingZeroCase> {};

// Each line, then two more that the run answers when it does not fail, both
// ways; the checked reduction's outcome must be what the row says.
TEST_P(LeadingZero, AnsweredAsTheCheckedReductionAnswersIt) {
  const LeadingZeroCase& row = GetParam();
  ASSERT_EQ(row.line.front(), '0');
  const std::string signIn = row.line + "\r\n187\r\n0170\r\n";
  const RunOutcome checked = runOver(signIn, false);
  EXPECT_EQ(describedOutcome(runOver(signIn, true)), describedOutcome(checked));
  if (row.answer.empty()) {
    EXPECT_EQ(checked.status, 201);
    EXPECT_EQ(checked.signOut, "");
  } else {
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.signOut, row.answer + "\r\nYES\r\nYES\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(, LeadingZero, testing::ValuesIn(leadingZeroCases),
                         [](const testing::TestParamInfo<LeadingZeroCase>& info) {
                           return std::string(info.param.name);
                         });

// Lines of 4 to 1000 digits, and as many short ones, behind one or two
// zeros: a step fails on nearly every line behind two and on about one in
// six behind one.
TEST(AnswerWays, RandomLinesWithLeadingZeros) {
  std::mt19937 random(51);
  std::uniform_int_distribution<size_t> anyLength(4, 1000);
  std::uniform_int_distribution<size_t> shortLength(4, 40);
  std::uniform_int_distribution<size_t> zeros(1, 2);
  std::vector<std::string> lines;
  for (int i = 0; i < 600; ++i) {
    const size_t size = i % 2 == 0 ? anyLength(random) : shortLength(random);
    const size_t run = std::min(zeros(random), size);
    lines.push_back(std::string(run, '0') + randomDigits(random, size - run));
  }
  EXPECT_EQ(compareBothWays([&](size_t index) { return lines[index]; }, lines.size()), "");
}

// Every byte that is neither a digit nor a line end, at every place of a
// line whose digits are taken partly one by one and partly sixteen at a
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
