// Whole runs of the program per fuzz input, over the scripted platform
// layer, in this process (run_in_process.h). Every run must keep the rules
// of run_rules.h, and each line of 3 to 1000 digits that does not begin
// with '0' must get the answer of its remainder by 17. Each input runs twice, as the program runs
// it and with every line through the checked reduction, and both runs must end alike byte for byte.
//
// An input is four bytes of fault script, then the bytes of "sign.in"
// (bytes missing from the script count as 0):
//   byte 0: bits 0-2 the call that fails, 0 to 3 for open, read, write and
//           close, 4 to 7 for none; bit 3 persistent, that call and every
//           later one of its kind; bit 4 an old "sign.out" is there; bit 5
//           standard output is a console
//   byte 1: which call of its kind fails first, less one, modulo 16
//   byte 2: modulo 13, one of the twelve system codes of system_codes.h,
//           or 12 for a call that moves fewer bytes: byte 2 / 13 of them
//   byte 3: the most bytes any read moves; 0 for as many as asked for
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "../system_codes.h"
#include "answer_way.h"
#include "run_in_process.h"
#include "run_rules.h"
#include "scripted_platform.h"

using namespace sign;

extern const char* replayedFile;

namespace {

// The seeds of the corpus name their codes by place in the table.
static_assert(std::size(systemCodes) == 12, "byte 2 of every seed would name another code");
constexpr size_t shortCountClass = std::size(systemCodes);

struct FuzzCase {
  bool faulted;
  scripted::Call call;
  bool persistent;
  bool oldSignOut;
  bool console;
  int nth;
  size_t errorClass;
  int32_t shortCount;
  int32_t readSize; // 0: reads move as many bytes as asked for
  std::string signIn;
};

FuzzCase decode(const uint8_t* data, size_t size) {
  uint8_t script[4] = {};
  for (size_t i = 0; i < sizeof script && i < size; ++i)
    script[i] = data[i];
  FuzzCase fuzzCase = {};
  fuzzCase.faulted = (script[0] & 7) < scripted::callKinds;
  fuzzCase.call = static_cast<scripted::Call>(script[0] & 3);
  fuzzCase.persistent = (script[0] & 8) != 0;
  fuzzCase.oldSignOut = (script[0] & 16) != 0;
  fuzzCase.console = (script[0] & 32) != 0;
  fuzzCase.nth = script[1] % 16 + 1;
  fuzzCase.errorClass = script[2] % (shortCountClass + 1);
  fuzzCase.shortCount = static_cast<int32_t>(script[2] / (shortCountClass + 1));
  fuzzCase.readSize = script[3];
  if (size > sizeof script)
    fuzzCase.signIn.assign(reinterpret_cast<const char*>(data) + sizeof script,
                           size - sizeof script);
  return fuzzCase;
}

// The three lines as the streams cut them: at LF, CR LF or a lone CR; a
// Ctrl-Z or the end of the file ends the input, and from there every line
// is empty.
std::vector<std::string> linesOf(const std::string& signIn) {
  std::vector<std::string> lines;
  size_t place = 0;
  bool ended = false;
  while (lines.size() < 3) {
    if (ended || place >= signIn.size()) {
      lines.emplace_back();
      continue;
    }
    const size_t end = signIn.find_first_of(std::string("\r\n\x1a"), place);
    lines.push_back(
        signIn.substr(place, end == std::string::npos ? std::string::npos : end - place));
    if (end == std::string::npos || signIn[end] == '\x1a') {
      ended = true;
      continue;
    }
    place = end + 1;
    if (signIn[end] == '\r' && place < signIn.size() && signIn[place] == '\n')
      ++place;
  }
  return lines;
}

RunInput expectationOf(const FuzzCase& fuzzCase) {
  RunInput input = {};
  if (fuzzCase.oldSignOut)
    input.oldSignOut = "old answers\r\n";
  const bool shortCount = fuzzCase.errorClass == shortCountClass;
  // A read that meets a broken pipe, or moves no byte, is an end of the
  // input, and the reads after it go on from there: the lines the run sees
  // are not those of the file.
  const bool readsMayEndEarly =
      fuzzCase.faulted && fuzzCase.call == scripted::callRead &&
      ((!shortCount && systemCodes[fuzzCase.errorClass].code == systemBrokenPipe) ||
       (shortCount && fuzzCase.shortCount == 0));
  if (readsMayEndEarly)
    input.answers = {"", "", ""};
  // A line of fewer than 3 or more than 1000 characters is never answered.
  for (const std::string& line : linesOf(fuzzCase.signIn)) {
    if (readsMayEndEarly || line.size() < 3 || line.size() > 1000)
      break;
    input.answers.push_back(knownAnswer(line));
  }
  // A failed open or read leaves its code's number; a failed write or
  // close leaves 101, which every run may end with.
  if (fuzzCase.faulted && !shortCount && !readsMayEndEarly &&
      (fuzzCase.call == scripted::callOpen || fuzzCase.call == scripted::callRead))
    input.faultNumbers.push_back(systemCodes[fuzzCase.errorClass].number);
  input.writesMayFail = fuzzCase.faulted && fuzzCase.call == scripted::callWrite;
  return input;
}

// The run as start-up makes it, over a fresh world with the case's files
// and script.
RunOutcome runOnce(const FuzzCase& fuzzCase) {
  scripted::reset();
  scripted::putFile("sign.in", fuzzCase.signIn);
  if (fuzzCase.oldSignOut)
    scripted::putFile("sign.out", "old answers\r\n");
  scripted::setStdoutConsole(fuzzCase.console);
  if (fuzzCase.faulted && fuzzCase.errorClass == shortCountClass)
    scripted::shortCall(fuzzCase.call, fuzzCase.nth, fuzzCase.shortCount, fuzzCase.persistent);
  else if (fuzzCase.faulted)
    scripted::failCall(fuzzCase.call, fuzzCase.nth, systemCodes[fuzzCase.errorClass].code,
                       fuzzCase.persistent);
  if (fuzzCase.readSize != 0)
    scripted::shortCall(scripted::callRead, 1, fuzzCase.readSize, true);
  return scripted::runInProcess();
}

[[noreturn]] void reportBroken(const std::string& rule, const RunOutcome& outcome) {
  if (replayedFile != nullptr)
    std::fprintf(stderr, "corpus file %s\n", replayedFile);
  std::fprintf(stderr, "broken rule: %s\n%s", rule.c_str(), describedOutcome(outcome).c_str());
  std::abort();
}

} // namespace

// The replay of the corpus names the file it runs, so that a broken rule
// names it too; libFuzzer keeps the input that broke it itself.
const char* replayedFile = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzCase fuzzCase = decode(data, size);
  mayAnswerFromRemainder = true;
  const RunOutcome outcome = runOnce(fuzzCase);
  if (const std::string rule = brokenRule(outcome, expectationOf(fuzzCase)); !rule.empty())
    reportBroken(rule, outcome);
  mayAnswerFromRemainder = false;
  const RunOutcome checked = runOnce(fuzzCase);
  if (!(checked == outcome))
    reportBroken("the checked reduction alone ends otherwise, here", checked);
  return 0;
}
