// The rules every whole run keeps, whatever the platform layer does under
// it: the status is 0 or a number the run can end with, "sign.out" is
// absent, keeps its old bytes or holds the answers to the first lines,
// standard output is empty or one failure message, and standard error
// stays empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a whole run left behind.
struct RunOutcome {
  int status;
  std::optional<std::string> signOut;
  std::string output;
  std::string errors;

  bool operator==(const RunOutcome&) const = default;
};

// What is known before the run.
struct RunInput {
  std::optional<std::string> oldSignOut;
  // "YES" or "NO" for each line, "" where the answer is not known, for as
  // many lines as can be answered: fewer than three when a line fails.
  std::vector<std::string> answers;
  // The numbers the injected faults may end the run with, besides 101, 201
  // and 215.
  std::vector<uint16_t> faultNumbers;
  // A write that fails or falls short may leave "sign.out" or the message
  // cut anywhere, or the message missing.
  bool writesMayFail;
};

// The answer to a line of 3 to 1000 digits that does not begin with '0',
// found by Horner's rule; "" for any other line, whose answer is not known
// this simply.
std::string knownAnswer(std::string_view line);

// "" when the outcome keeps every rule, else the rule it broke.
std::string brokenRule(const RunOutcome& outcome, const RunInput& input);

// The bytes with CR, LF, backslash and unprintable bytes escaped.
std::string escapedBytes(std::string_view bytes);

// The outcome as four lines, status, "sign.out" (or "none"), standard
// output and standard error, their bytes escaped.
std::string describedOutcome(const RunOutcome& outcome);
