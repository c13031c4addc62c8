// The rules of a whole run, checked from the outside: nothing here calls
// the program, so a fault in it cannot hide its own outcome.
#include "run_rules.h"

#include <algorithm>

namespace {

constexpr std::string_view lineEnd = "\r\n";

bool isHexDigit(char digit) {
  return (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
}

// Reads a failure message from the front, step by step. Where the text may
// be cut, running out of it in the middle of a step ends the reading
// without a complaint.
struct MessageReader {
  std::string_view rest;
  bool mayBeCut;
  std::string broken;

  bool ranOut() const { return rest.empty() && mayBeCut; }

  // False when the text ends here or the rule is broken.
  bool literal(std::string_view expected) {
    const std::string_view present = rest.substr(0, expected.size());
    if (expected.substr(0, present.size()) != present) {
      broken = "expected \"" + escapedBytes(expected) + "\" in the message";
      return false;
    }
    rest.remove_prefix(present.size());
    if (present.size() < expected.size()) {
      if (!mayBeCut)
        broken = "the message ends early";
      return false;
    }
    return true;
  }

  bool address(std::string& digits) {
    for (size_t i = 0; i < 8; ++i) {
      if (ranOut())
        return false;
      if (rest.empty() || !isHexDigit(rest[0])) {
        broken = "an address of fewer than 8 upper-case hexadecimal digits";
        return false;
      }
      digits += rest[0];
      rest.remove_prefix(1);
    }
    return true;
  }

  bool number(uint32_t& value) {
    size_t length = 0;
    while (length < rest.size() && length < 6 && rest[length] >= '0' && rest[length] <= '9')
      ++length;
    if (length == rest.size() && mayBeCut)
      return false;
    if (length == 0 || length > 5 || (rest[0] == '0' && length > 1)) {
      broken = "a run-time error number that is not one";
      return false;
    }
    value = static_cast<uint32_t>(std::stoul(std::string(rest.substr(0, length))));
    rest.remove_prefix(length);
    return true;
  }
};

// "" when the rest of the message is two or three address lines, the first
// with the failure address of the first line, and an empty line.
std::string addressLinesRule(MessageReader& reader, const std::string& failure) {
  for (int addressLines = 0;; ++addressLines) {
    if (reader.ranOut())
      return "";
    if (reader.rest.starts_with(lineEnd) || (reader.mayBeCut && reader.rest == "\r")) {
      if (addressLines < 2 || addressLines > 3)
        return std::to_string(addressLines) + " address lines after the first line";
      reader.rest.remove_prefix(std::min(reader.rest.size(), lineEnd.size()));
      return reader.rest.empty() ? "" : "bytes after the message";
    }
    std::string digits;
    if (!reader.literal("  $") || !reader.address(digits))
      return reader.broken;
    if (addressLines == 0 && digits != failure)
      return "the second line's address is not the first line's";
    if (!reader.literal(lineEnd))
      return reader.broken;
  }
}

size_t wholeLines(std::string_view bytes) {
  return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// "" when the output is one message for the status, or, where it may be
// cut, the first bytes of one. A failed write of the answers as the run
// ends is named in place of the failure, whose status stays; "sign.out"
// then lacks an answer that the run made.
std::string messageRule(const RunOutcome& outcome, const RunInput& input) {
  MessageReader reader{outcome.output, input.writesMayFail, ""};
  uint32_t number = 0;
  std::string failure;
  if (!reader.literal("Runtime error ") || !reader.number(number))
    return reader.broken;
  const bool answersLost = number == 101 && input.writesMayFail && outcome.signOut &&
                           wholeLines(*outcome.signOut) < input.answers.size();
  if (number % 256 != static_cast<uint32_t>(outcome.status) && !answersLost)
    return "the message's number " + std::to_string(number) + " is not that of status " +
           std::to_string(outcome.status);
  if (!reader.literal(" at $") || !reader.address(failure) || !reader.literal(lineEnd))
    return reader.broken;
  return addressLinesRule(reader, failure);
}

bool isDocumented(int status, const RunInput& input) {
  std::vector<uint16_t> numbers = input.faultNumbers;
  numbers.insert(numbers.end(), {101, 201, 215});
  return std::any_of(numbers.begin(), numbers.end(),
                     [status](uint16_t number) { return number % 256 == status; });
}

constexpr std::string_view answerLines[] = {"YES\r\n", "NO\r\n"};

// "" when "sign.out" holds whole answer lines to the first lines, each the
// known answer where there is one, followed, where writes may fail, by the
// first bytes of one more line.
std::string answersRule(std::string_view signOut, const RunInput& input) {
  for (const std::string& known : input.answers) {
    if (signOut.empty())
      return "";
    const size_t lineFeed = signOut.find('\n');
    const std::string_view line =
        signOut.substr(0, lineFeed == std::string_view::npos ? signOut.size() : lineFeed + 1);
    const bool cut = !line.ends_with(lineEnd);
    if (cut && !input.writesMayFail)
      return "a cut answer line \"" + escapedBytes(line) + "\"";
    const bool fits =
        std::any_of(std::begin(answerLines), std::end(answerLines), [&](std::string_view answer) {
          return answer.starts_with(line) && (known.empty() || answer.starts_with(known + "\r"));
        });
    if (!fits)
      return "answer line \"" + escapedBytes(line) + "\" where " +
             (known.empty() ? std::string("YES or NO") : known) + " belongs";
    if (cut)
      return "";
    signOut.remove_prefix(line.size());
  }
  return signOut.empty() ? "" : "more answer lines than lines that can be answered";
}

} // namespace

std::string knownAnswer(std::string_view line) {
  if (line.size() < 3 || line.size() > 1000 || (line[0] == '0' && line.size() != 3))
    return "";
  int remainder = 0;
  for (const char character : line) {
    if (character < '0' || character > '9')
      return "";
    remainder = (remainder * 10 + (character - '0')) % 17;
  }
  return remainder == 0 ? "YES" : "NO";
}

std::string brokenRule(const RunOutcome& outcome, const RunInput& input) {
  if (!outcome.errors.empty())
    return "standard error written";
  if (outcome.status == 0) {
    if (!outcome.output.empty())
      return "standard output written by a run that succeeded";
    if (input.answers.size() < 3)
      return "success on an input whose line " + std::to_string(input.answers.size() + 1) +
             " cannot be answered";
    if (!outcome.signOut)
      return "success without \"sign.out\"";
    if (const std::string rule = answersRule(*outcome.signOut, input); !rule.empty())
      return "success with " + rule;
    const size_t lines = wholeLines(*outcome.signOut);
    return lines == 3 ? "" : "success with " + std::to_string(lines) + " answer lines";
  }
  if (!isDocumented(outcome.status, input))
    return "status " + std::to_string(outcome.status) + " is no number the run can end with";
  if (outcome.output.empty() && !input.writesMayFail)
    return "a failure without a message";
  if (std::string rule = messageRule(outcome, input); !rule.empty())
    return rule;
  if (!outcome.signOut) {
    if (input.oldSignOut)
      return "\"sign.out\" removed";
    return "";
  }
  if (outcome.signOut == input.oldSignOut)
    return "";
  return answersRule(*outcome.signOut, input);
}

std::string escapedBytes(std::string_view bytes) {
  std::string result;
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte == '\r')
      result += "\\r";
    else if (byte == '\n')
      result += "\\n";
    else if (byte == '\\')
      result += "\\\\";
    else if (byte >= 32 && byte < 127)
      result += character;
    else {
      result += "\\x";
      result += "0123456789abcdef"[byte >> 4];
      result += "0123456789abcdef"[byte & 15];
    }
  }
  return result;
}

std::string describedOutcome(const RunOutcome& outcome) {
  return "status " + std::to_string(outcome.status) + "\nsign.out " +
         (outcome.signOut ? "\"" + escapedBytes(*outcome.signOut) + "\"" : std::string("none")) +
         "\nstdout \"" + escapedBytes(outcome.output) + "\"\nstderr \"" +
         escapedBytes(outcome.errors) + "\"\n";
}
