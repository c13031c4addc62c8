// Every call a run makes of the platform layer, failed in turn: for each
// kind of call and each n up to the number of such calls a fault-free run
// makes, the nth call alone (once) or the nth and every later one
// (onward) fails with each system code of system_codes.h, or, for a
// read or a write, moves a single byte. Each case is a whole run in a
// child process, from start-up as the program makes it, and must keep the
// rules of run_rules.h.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../read_all.h"
#include "../system_codes.h"
#include "platform/platform.h"
#include "run_rules.h"
#include "scripted_platform.h"
#include "startup/run_program.h"
#include "textio/textio.h"

using namespace sign;

namespace {

using scripted::Call;
using scripted::callClose;
using scripted::callOpen;
using scripted::callRead;
using scripted::callWrite;

struct SweepInput {
  const char* name;
  std::string signIn;
  std::optional<std::string> oldSignOut;
  bool console; // standard output a console, which takes the message line by line
  std::vector<std::string> answers;
};

// A first line longer than the read buffer, so that reading takes more than
// one call.
const std::string longLine = "1" + std::string(298, '0') + "7";

const SweepInput inputs[] = {
    {"valid",
     longLine + "\r\n1000\r\n170\r\n",
     "old answers\r\n",
     false,
     {knownAnswer(longLine), "NO", "YES"}},
    {"shortLine2", longLine + "\r\n12\r\n170\r\n", std::nullopt, true, {knownAnswer(longLine)}},
};

struct Fault {
  Call call;
  int nth;
  bool persistent;
  const SystemCode* failure; // nullptr: the call moves one byte instead of failing
};

// The calls of each kind made, reported beside the outcome.
using CallCounts = std::array<int, scripted::callKinds>;

struct Report {
  RunOutcome outcome;
  CallCounts calls;
};

int reportTo = -1;

void put(std::string& record, std::string_view bytes) {
  const size_t size = bytes.size();
  record.append(reinterpret_cast<const char*>(&size), sizeof size);
  record.append(bytes);
}

bool take(std::string_view& record, std::string& bytes) {
  size_t size = 0;
  if (record.size() < sizeof size)
    return false;
  record.copy(reinterpret_cast<char*>(&size), sizeof size);
  record.remove_prefix(sizeof size);
  if (record.size() < size)
    return false;
  bytes = record.substr(0, size);
  record.remove_prefix(size);
  return true;
}

// The exit hook of the child: the whole world after the run, down the pipe.
void reportOutcome(int status) {
  std::string record;
  put(record, std::to_string(status));
  const std::optional<std::string> signOut = scripted::fileIfAny("sign.out");
  put(record, signOut ? "1" + *signOut : "0");
  put(record, scripted::stdoutBytes());
  put(record, scripted::stderrBytes());
  for (int call = 0; call < scripted::callKinds; ++call)
    put(record, std::to_string(scripted::callsMade(static_cast<Call>(call))));
  for (std::string_view rest = record; !rest.empty();) {
    const ssize_t written = write(reportTo, rest.data(), rest.size());
    if (written <= 0)
      _exit(255);
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

[[noreturn]] void runInChild(const SweepInput& input, const Fault* fault) {
  scripted::reset();
  scripted::putFile("sign.in", input.signIn);
  if (input.oldSignOut)
    scripted::putFile("sign.out", *input.oldSignOut);
  scripted::setStdoutConsole(input.console);
  if (fault != nullptr && fault->failure == nullptr)
    scripted::shortCall(fault->call, fault->nth, 1, fault->persistent);
  else if (fault != nullptr)
    scripted::failCall(fault->call, fault->nth, fault->failure->code, fault->persistent);
  scripted::setExitHook(reportOutcome);
  runProgram();
}

// The run's report, or what kept the child from making one.
std::string run(const SweepInput& input, const Fault* fault, Report& report) {
  int ends[2];
  if (pipe(ends) != 0)
    return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    reportTo = ends[1];
    runInChild(input, fault);
  }
  close(ends[1]);
  const std::string record = readAll(ends[0]);
  close(ends[0]);
  int waitStatus = 0;
  waitpid(child, &waitStatus, 0);
  if (!WIFEXITED(waitStatus))
    return "the run ended by signal " + std::to_string(WTERMSIG(waitStatus));

  std::string_view rest = record;
  std::string status;
  std::string signOut;
  if (!take(rest, status) || !take(rest, signOut) || !take(rest, report.outcome.output) ||
      !take(rest, report.outcome.errors))
    return "the run ended with no report";
  report.outcome.status = std::stoi(status);
  if (signOut[0] == '1')
    report.outcome.signOut = signOut.substr(1);
  for (int& count : report.calls) {
    std::string text;
    if (!take(rest, text))
      return "the run ended with no report";
    count = std::stoi(text);
  }
  if (WEXITSTATUS(waitStatus) != report.outcome.status)
    return "exit status " + std::to_string(WEXITSTATUS(waitStatus)) + " after osExit(" + status +
           ")";
  return "";
}

struct Row {
  const SweepInput* input;
  Fault fault;
};

const char* const callNames[] = {"open", "read", "write", "close"};

// Up to its nth call of a kind, a faulted run is the fault-free run, so the
// nth call is made exactly when the fault-free run makes it.
std::vector<Row> sweepRows() {
  std::vector<Row> rows;
  for (const SweepInput& input : inputs) {
    Report faultFree;
    if (const std::string failed = run(input, nullptr, faultFree); !failed.empty()) {
      ADD_FAILURE() << "fault-free run of " << input.name << ": " << failed;
      continue;
    }
    for (int call = 0; call < scripted::callKinds; ++call)
      for (int nth = 1; nth <= faultFree.calls[call]; ++nth)
        for (const bool persistent : {false, true}) {
          const Call kind = static_cast<Call>(call);
          for (const SystemCode& failure : systemCodes)
            rows.push_back({&input, {kind, nth, persistent, &failure}});
          if (kind == callRead || kind == callWrite)
            rows.push_back({&input, {kind, nth, persistent, nullptr}});
        }
  }
  return rows;
}

std::string nameOf(const Row& row) {
  const Fault& fault = row.fault;
  return std::string(row.input->name) + "_" + callNames[fault.call] + std::to_string(fault.nth) +
         (fault.persistent ? "_onward_" : "_once_") +
         (fault.failure != nullptr ? fault.failure->name : "oneByte");
}

void PrintTo(const Row& row, std::ostream* out) { *out << nameOf(row); }

void expectRules(const RunOutcome& outcome, const RunInput& expected) {
  EXPECT_EQ(brokenRule(outcome, expected), "") << describedOutcome(outcome);
}

void PrintTo(const SweepInput* input, std::ostream* out) { *out << input->name; }

class FaultFree : public testing::TestWithParam<const SweepInput*> {};

TEST_P(FaultFree, KeepsTheRules) {
  const SweepInput& input = *GetParam();
  Report report;
  ASSERT_EQ(run(input, nullptr, report), "");
  expectRules(report.outcome, {input.oldSignOut, input.answers, {}, false});
}

INSTANTIATE_TEST_SUITE_P(, FaultFree, testing::Values(&inputs[0], &inputs[1]),
                         [](const testing::TestParamInfo<const SweepInput*>& info) {
                           return std::string(info.param->name);
                         });

class FaultSweep : public testing::TestWithParam<Row> {};

TEST_P(FaultSweep, KeepsTheRules) {
  const SweepInput& input = *GetParam().input;
  const Fault& fault = GetParam().fault;
  Report report;
  const std::string failed = run(input, &fault, report);
  ASSERT_EQ(failed, "");
  ASSERT_GE(report.calls[fault.call], fault.nth) << "the fault never acted";

  // A read that meets a broken pipe has met an end of the input, and the
  // reads after it go on from there: the lines the run sees are not those
  // of the file, and no number is left. Any other failed open or read
  // leaves its code's number; a failed write or close leaves 101, which
  // every run may end with.
  RunInput expected = {input.oldSignOut, input.answers, {}, fault.call == callWrite};
  const bool callFails = fault.failure != nullptr;
  if (callFails && fault.call == callRead && fault.failure->code == systemBrokenPipe)
    expected.answers = {"", "", ""};
  else if (callFails && (fault.call == callOpen || fault.call == callRead))
    expected.faultNumbers.push_back(fault.failure->number);
  expectRules(report.outcome, expected);
}

INSTANTIATE_TEST_SUITE_P(, FaultSweep, testing::ValuesIn(sweepRows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return nameOf(info.param);
                         });

} // namespace
