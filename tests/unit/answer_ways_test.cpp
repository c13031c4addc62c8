// Lines answered both ways: as the program answers them, from the remainder
// where the reduction cannot fail, and by the checked reduction alone. The
// test links its own mayAnswerFromRemainder in place of the program's, so
// that one build runs both ways, and every line must leave the same
// answer, exit status and failure message byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../read_all.h"
#include "driver/driver.h"
#include "driver/failure_exit.h"
#include "machine/machine.h"
#include "number_line/number_line.h"
#include "scratch_directory.h"
#include "textio/textio.h"

namespace {

bool fromRemainder = true;
int linesToAnswer = 0;

// Answers linesToAnswer lines of "sign.in" as the driver answers three,
// and ends through the same exit sequence.
[[noreturn]] void answerLines() {
  bindStream(inputStream, "sign.in");
  openForReading(inputStream);
  sign::checkIo();
  bindStream(answerStream, "sign.out");
  openForWriting(answerStream);
  sign::checkIo();
  for (int i = 0; i < linesToAnswer; ++i)
    sign::answerNumberLine();
  closeStream(answerStream);
  sign::checkIo();
  sign::endRun();
}

std::string bytesOf(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY);
  std::string bytes = readAll(fd);
  close(fd);
  return bytes;
}

struct Outcome {
  int waitStatus;
  std::string output; // standard output: the failure message
  std::string signOut;

  bool operator==(const Outcome&) const = default;
};

// One run over the "sign.in" of a directory, in a child process whose
// standard output is a pipe, as the console buffers a message for a pipe
// as it does for a file.
Outcome answerIn(const std::string& directory, int lines, bool remainder) {
  int output[2];
  if (pipe(output) != 0)
    return {-1, "no pipe", ""};
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(output[1], STDOUT_FILENO) < 0 || chdir(directory.c_str()) != 0)
      _exit(255);
    close(output[0]);
    close(output[1]);
    fromRemainder = remainder;
    linesToAnswer = lines;
    bindConsoleStreams();
    enterWithoutCaller(answerLines);
  }
  close(output[1]);
  const std::string message = readAll(output[0]);
  close(output[0]);
  int status = -1;
  waitpid(child, &status, 0);
  return {status, message, bytesOf(directory + "/sign.out")};
}

size_t answerCount(const std::string& signOut) {
  size_t count = 0;
  for (const char byte : signOut)
    count += byte == '\n' ? 1 : 0;
  return count;
}

std::string describe(const Outcome& outcome) {
  return "wait status " + std::to_string(outcome.waitStatus) + ", " +
         std::to_string(answerCount(outcome.signOut)) + " answers, message " +
         testing::PrintToString(outcome.output);
}

// The n-th line of a set, made when it is needed.
using LineAt = std::function<std::string(size_t)>;

// Answers every step-th line from first, both ways, a batch at a time in
// the directory; a failing line ends its batch, and the next batch starts
// after it. Returns what differs at the first line whose outcome differs,
// or nothing.
std::string compareShare(const std::string& directory, const LineAt& lineAt, size_t count,
                         size_t first, size_t step) {
  constexpr size_t batchSize = 256;
  for (size_t from = first; from < count;) {
    std::vector<size_t> batch;
    std::string signIn;
    for (size_t i = from; i < count && batch.size() < batchSize; i += step) {
      batch.push_back(i);
      signIn += lineAt(i) + "\r\n";
    }
    const int fd = open((directory + "/sign.in").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, signIn.data(), signIn.size()) != static_cast<ssize_t>(signIn.size()))
      return "cannot write sign.in in " + directory;
    close(fd);
    const int lines = static_cast<int>(batch.size());
    const Outcome built = answerIn(directory, lines, true);
    const Outcome checked = answerIn(directory, lines, false);
    const size_t answered = answerCount(built.signOut);
    if (built != checked) {
      size_t same = 0;
      while (same < std::min(built.signOut.size(), checked.signOut.size()) &&
             built.signOut[same] == checked.signOut[same])
        ++same;
      const size_t line =
          batch[std::min(answerCount(built.signOut.substr(0, same)), batch.size() - 1)];
      return "line " + std::to_string(line) + ", " + testing::PrintToString(lineAt(line)) +
             "\nas built: " + describe(built) + "\nchecked:  " + describe(checked);
    }
    if (answered == batch.size())
      from = batch.back() + step;
    else
      from = batch[answered] + step;
  }
  return "";
}

class AnswerWays : public ScratchDirectory {
protected:
  // The lines are shared out among worker processes, one a processor and
  // at least two, each in a directory of its own: every line that fails
  // ends a run, and the runs of the failing lines are many.
  void compareBothWays(const LineAt& lineAt, size_t count) const {
    const auto workers = static_cast<size_t>(std::max(2L, sysconf(_SC_NPROCESSORS_ONLN)));
    std::vector<pid_t> pids;
    for (size_t worker = 0; worker < workers; ++worker) {
      const std::string place = directory + "/" + std::to_string(worker);
      ASSERT_EQ(mkdir(place.c_str(), 0777), 0);
      const pid_t pid = fork();
      if (pid == 0) {
        const std::string difference = compareShare(place, lineAt, count, worker, workers);
        const int fd = open((place + "/difference").c_str(), O_WRONLY | O_CREAT, 0666);
        _exit(write(fd, difference.data(), difference.size()) ==
                      static_cast<ssize_t>(difference.size())
                  ? 0
                  : 1);
      }
      pids.push_back(pid);
    }
    for (size_t worker = 0; worker < workers; ++worker) {
      int status = -1;
      waitpid(pids[worker], &status, 0);
      EXPECT_EQ(status, 0) << "worker " << worker;
      const std::string difference =
          bytesOf(directory + "/" + std::to_string(worker) + "/difference");
      EXPECT_EQ(difference, "") << "worker " << worker;
    }
  }
};

// A fork costs three times as much under the address sanitizer, and each
// failing line takes two: that build compares every third short line, a
// share of each kind, and leaves every line to the release build.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t shortLineStride = 3;
#else
constexpr size_t shortLineStride = 1;
#endif

// Every line of up to 5 characters over the digits and the bytes just
// below and above them ('/', ':') and NUL: those of 3 to 5 characters,
// and the shorter ones that must fail either way.
TEST_F(AnswerWays, EveryShortLineOverDigitsAndTheirNeighbours) {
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
  compareBothWays([&](size_t index) { return lineAt(index * shortLineStride); },
                  (count + shortLineStride - 1) / shortLineStride);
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
TEST_F(AnswerWays, RandomLongLinesWithAndWithoutALeadingZero) {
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
  compareBothWays([&](size_t index) { return lines[index]; }, lines.size());
}

// Every byte that is neither a digit nor a line end, at every place of a
// line whose digits are taken partly one by one and partly eight at a
// time.
TEST_F(AnswerWays, OneOtherByteAnywhereInALongerLine) {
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
  compareBothWays([&](size_t index) { return lines[index]; }, lines.size());
}

} // namespace

bool sign::mayAnswerFromRemainder() { return fromRemainder; }
