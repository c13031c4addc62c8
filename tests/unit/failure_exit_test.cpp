// The failure exit in a child process: the exit status is the low 8 bits of
// the run-time error number, the message shows the number in full and lists
// the callers along a hand-made chain of call records, and answers waiting
// in answerStream reach the file ahead of the message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "checks/checks.h"
#include "checks/failure_exit.h"
#include "machine/machine.h"
#include "scratch_directory.h"
#include "textio/textio.h"

using namespace sign;

namespace {

// Code addresses are shown relative to where the program was loaded, so the
// records take their addresses at known distances from one base.
const char* const base = reinterpret_cast<const char*>(&failRun);

const void* at(int distance) { return base + distance; }

// The chain is made of records laid out as the processor lays them: a
// record's frame address lies frameRecordOffset bytes away from it.
const CallFrame* frameOf(const FrameRecord* record) {
  if (record == nullptr)
    return nullptr;
  return reinterpret_cast<const CallFrame*>(reinterpret_cast<const uint8_t*>(record) -
                                            frameRecordOffset);
}

FrameRecord record(const FrameRecord* caller, const void* returnAddress) {
  FrameRecord made{};
  made.caller = frameOf(caller);
  made.returnAddress = returnAddress;
  return made;
}

// Whether the line is the text before, then '$' and eight upper-case
// hexadecimal digits.
bool endsWithAddress(const std::string& line, const std::string& before) {
  if (line.size() != before.size() + 9 || line.compare(0, before.size(), before) != 0 ||
      line[before.size()] != '$')
    return false;
  for (size_t i = before.size() + 1; i < line.size(); ++i)
    if ((line[i] < '0' || line[i] > '9') && (line[i] < 'A' || line[i] > 'F'))
      return false;
  return true;
}

bool isAddressLine(const std::string& line) { return endsWithAddress(line, "  "); }

class FailureExit : public ScratchDirectory {
protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    messageFile = path("stdout");
  }

  // The message as lines without their CR LF, and the distance of each
  // address from the first one; fails when a line does not end with CR LF.
  struct Message {
    std::vector<std::string> lines;
    std::vector<int64_t> distances;
  };

  Message readMessage() const {
    const std::string bytes = fileBytes("stdout");
    Message message;
    uint32_t first = 0;
    for (size_t start = 0; start < bytes.size();) {
      const size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) {
        ADD_FAILURE() << "no CR LF after: " << bytes.substr(start);
        break;
      }
      const std::string line = bytes.substr(start, end - start);
      message.lines.push_back(line);
      const size_t dollar = line.find('$');
      if (dollar != std::string::npos) {
        const auto address =
            static_cast<uint32_t>(std::stoul(line.substr(dollar + 1), nullptr, 16));
        if (message.distances.empty())
          first = address;
        message.distances.push_back(static_cast<int32_t>(address - first));
      }
      start = end + 2;
    }
    return message;
  }

  std::string messageFile;
};

// Runs in the child: standard output goes to the message file before the
// console streams are bound, so standardOutput buffers the message like a redirected
// standard output and the end of the run writes it out.
[[noreturn]] void failInto(const std::string& file, uint16_t number, const CallFrame* frame,
                           bool answerWaiting = false, const void* address = at(0x10)) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  bindConsoleStreams();
  if (answerWaiting) {
    writeString(answerStream, "YES");
    endLine(answerStream);
  }
  failRun(number, address, frame);
}

// Each record's caller lies at a higher address, as on the stack; the last
// has none, as the driver's record has none.
struct Chain {
  FrameRecord records[3] = {record(&records[1], at(0x20)), record(&records[2], at(0x30)),
                            record(nullptr, at(0x40))};
  const CallFrame* innermost() const { return frameOf(&records[0]); }
};

struct StatusRow {
  uint16_t number;
  int status;
};

void PrintTo(const StatusRow& row, std::ostream* out) { *out << "number " << row.number; }

class FailureStatus : public FailureExit, public testing::WithParamInterface<StatusRow> {};

TEST_P(FailureStatus, IsTheLowEightBitsAndTheNumberIsShownInFull) {
  const StatusRow row = GetParam();
  const Chain chain;
  EXPECT_EXIT(failInto(messageFile, row.number, chain.innermost()),
              testing::ExitedWithCode(row.status), "");
  const Message message = readMessage();
  ASSERT_EQ(message.lines.size(), 6U);
  EXPECT_TRUE(
      endsWithAddress(message.lines[0], "Runtime error " + std::to_string(row.number) + " at "))
      << message.lines[0];
  for (size_t i = 1; i < 5; ++i)
    EXPECT_TRUE(isAddressLine(message.lines[i])) << message.lines[i];
  EXPECT_EQ(message.lines[5], "");
  EXPECT_EQ(message.distances, (std::vector<int64_t>{0, 0, 0x10, 0x20, 0x30}));
}

INSTANTIATE_TEST_SUITE_P(, FailureStatus,
                         testing::Values(StatusRow{300, 44}, StatusRow{256, 0}, StatusRow{201, 201},
                                         StatusRow{65535, 255}, StatusRow{2, 2}),
                         [](const testing::TestParamInfo<StatusRow>& info) {
                           return "number" + std::to_string(info.param.number);
                         });

TEST_F(FailureExit, AnswersWaitingInOutputComeFirst) {
  const Chain chain;
  EXPECT_EXIT(failInto(messageFile, errorOutOfRange, chain.innermost(), true),
              testing::ExitedWithCode(errorOutOfRange), "");
  const Message message = readMessage();
  ASSERT_EQ(message.lines.size(), 7U);
  EXPECT_EQ(message.lines[0], "YES");
  EXPECT_EQ(message.lines[1].substr(0, 18), "Runtime error 201 ");
}

TEST_F(FailureExit, AFailureWhoseAddressWasNotFoundIsStillReported) {
  // A walk along the callers that could not read the check's own call
  // gives no address and no frame: the failure is shown all the same.
  EXPECT_EXIT(failInto(messageFile, errorOutOfRange, nullptr, false, nullptr),
              testing::ExitedWithCode(errorOutOfRange), "");
  const Message message = readMessage();
  ASSERT_EQ(message.lines.size(), 3U);
  EXPECT_TRUE(endsWithAddress(message.lines[0], "Runtime error 201 at ")) << message.lines[0];
  EXPECT_TRUE(isAddressLine(message.lines[1])) << message.lines[1];
  EXPECT_EQ(message.lines[2], "");
}

TEST_F(FailureExit, CallerListingStops) {
  // A record without a return address ends the listing before its line, a
  // caller at a lower address after its line, and the 257th line ends it
  // when standard output is no console.
  FrameRecord frames[300];
  for (int i = 0; i < 300; ++i)
    frames[i] = record(i + 1 < 300 ? &frames[i + 1] : nullptr, at(0x100 + i));
  FrameRecord noReturn[2] = {record(&noReturn[1], at(0x20)), record(nullptr, nullptr)};
  FrameRecord downward[2] = {record(nullptr, at(0x30)), record(&downward[0], at(0x20))};
  const FrameRecord none = record(&frames[0], nullptr);
  struct Row {
    const char* name;
    const FrameRecord* frame;
    size_t callerLines;
    int64_t lastDistance; // of the last address from the failure address
  };
  for (const Row& row : {Row{"no return address", &none, 0, 0}, Row{"then none", noReturn, 1, 0x10},
                         Row{"a caller below", &downward[1], 1, 0x10},
                         Row{"300 callers", frames, 257, 0x100 + 256 - 0x10}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EXIT(failInto(messageFile, errorOutOfRange, frameOf(row.frame)),
                testing::ExitedWithCode(errorOutOfRange), "");
    const Message message = readMessage();
    ASSERT_EQ(message.lines.size(), row.callerLines + 3);
    for (size_t i = 1; i < message.lines.size() - 1; ++i)
      EXPECT_TRUE(isAddressLine(message.lines[i])) << message.lines[i];
    EXPECT_EQ(message.lines.back(), "");
    EXPECT_EQ(message.distances.back(), row.lastDistance);
  }
}

} // namespace
