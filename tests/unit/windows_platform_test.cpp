// The Windows platform layer against the system: the code of each failed
// call goes up as GetLastError gave it, and the codes the streams know by
// name are the numbers Windows gives, a file is held alone and its handle
// may be inherited, a pipe whose writer has gone gives the broken-pipe
// code, and only a character device counts as one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>

#include "platform/platform.h"

using namespace sign;

namespace {

// The streams hold a handle as its 32-bit number.
HANDLE handleOf(int32_t handle) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

// The inverse of handleOf: it keeps the low 32 bits, which handleOf widens again with their sign,
// so -1 stays -1 both ways.
int32_t numberOf(HANDLE handle) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(handle)); }

// Gives each test a directory of its own with an empty "folder" in it, and keeps track of the
// handles opened through open so that TearDown can release them.
class WindowsPlatform : public testing::Test {
protected:
  void SetUp() override {
    osStartUp();
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's files.
    directory = std::filesystem::temp_directory_path() /
                ("sign-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory / "folder");
  }

  void TearDown() override {
    // The handles go first, since Windows would refuse to delete a file that is still held alone.
    for (const int32_t handle : opened)
      CloseHandle(handleOf(handle));
    std::filesystem::remove_all(directory);
  }

  std::string path(const char* name) const { return (directory / name).string(); }

  void putFile(const char* name, const std::string& bytes) const {
    // Binary mode keeps the library from turning "\n" into "\r\n", so the file holds exactly the
    // given bytes.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  std::string fileBytes(const char* name) const {
    std::ifstream file(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  // An open through the layer whose handle is released after the test.
  int32_t open(const char* name, bool forWriting) {
    const int32_t handle = osOpenFile(path(name).c_str(), forWriting);
    // A refused open gives -1 and is not recorded, so the last entry of opened remains the last
    // handle really obtained.
    if (handle != -1)
      opened.push_back(handle);
    return handle;
  }

  std::filesystem::path directory;
  // Handles for TearDown to close. A test that closes one itself must also take it off the list,
  // or it would be closed twice.
  std::vector<int32_t> opened;
};

struct RefusedOpen {
  const char* label;
  const char* name;
  bool forWriting;
  uint32_t code;
};

void PrintTo(const RefusedOpen& row, std::ostream* out) { *out << row.label; }

class RefusedOpens : public WindowsPlatform, public testing::WithParamInterface<RefusedOpen> {};

// The code is read straight after the refused open, before another system call can replace it.
TEST_P(RefusedOpens, GiveTheSystemsOwnCode) {
  EXPECT_EQ(open(GetParam().name, GetParam().forWriting), -1);
  EXPECT_EQ(osLastError(), GetParam().code);
}

// A missing file is tried for reading alone, as opening it for writing would create it. A missing
// folder on the way fails in both directions, with a different code from that of a missing file.
INSTANTIATE_TEST_SUITE_P(
    , RefusedOpens,
    testing::Values(
        RefusedOpen{"MissingFile", "missing", false, systemFileNotFound},
        RefusedOpen{"MissingFolderOnTheWayToRead", "missing\\file", false, systemPathNotFound},
        RefusedOpen{"MissingFolderOnTheWayToWrite", "missing\\file", true, systemPathNotFound},
        RefusedOpen{"FolderToRead", "folder", false, systemAccessDenied},
        RefusedOpen{"FolderToWrite", "folder", true, systemAccessDenied}),
    [](const testing::TestParamInfo<RefusedOpen>& info) { return info.param.label; });

// The layer passes on the code GetLastError gives, so each code the
// streams know by name must be the number Windows gives for it, which
// winerror.h defines as ERROR_ and the row's label in capitals, split at
// its words: a run refused with ERROR_DIR_NOT_EMPTY ends with access
// denied only while systemDirectoryNotEmpty is 145. The numbers are
// written out, for winerror.h writes them with a lower-case suffix, which
// the lint refuses.
struct KnownCode {
  const char* label;
  uint32_t known;
  uint32_t windows;
};

void PrintTo(const KnownCode& row, std::ostream* out) { *out << row.label; }

class KnownCodes : public testing::TestWithParam<KnownCode> {};

TEST_P(KnownCodes, AreWindowsOwnNumbers) { EXPECT_EQ(GetParam().known, GetParam().windows); }

INSTANTIATE_TEST_SUITE_P(, KnownCodes,
                         testing::Values(KnownCode{"fileNotFound", systemFileNotFound, 2},
                                         KnownCode{"pathNotFound", systemPathNotFound, 3},
                                         KnownCode{"tooManyOpenFiles", systemTooManyOpenFiles, 4},
                                         KnownCode{"accessDenied", systemAccessDenied, 5},
                                         KnownCode{"writeProtect", systemWriteProtected, 19},
                                         KnownCode{"badUnit", systemBadUnit, 20},
                                         KnownCode{"notReady", systemNotReady, 21},
                                         KnownCode{"genFailure", systemGeneralFailure, 31},
                                         KnownCode{"sharingViolation", systemSharingViolation, 32},
                                         KnownCode{"brokenPipe", systemBrokenPipe, 109},
                                         KnownCode{"dirNotEmpty", systemDirectoryNotEmpty, 145},
                                         KnownCode{"alreadyExists", systemAlreadyExists, 183}),
                         [](const testing::TestParamInfo<KnownCode>& info) {
                           return std::string(info.param.label) + "_" +
                                  std::to_string(info.param.windows);
                         });

TEST_F(WindowsPlatform, AnOpenFileIsHeldAloneAndAHeldFileKeepsItsBytes) {
  putFile("in", "old bytes");
  // Reading must come first: that pass checks that the old bytes survive, while the pass for
  // writing empties the file.
  for (const bool firstForWriting : {false, true}) {
    const int32_t first = open("in", firstForWriting);
    ASSERT_NE(first, -1);
    for (const bool secondForWriting : {false, true}) {
      // The second open is refused in both directions. The one for writing must fail before it
      // empties the file, which the check of "old bytes" below confirms.
      EXPECT_EQ(open("in", secondForWriting), -1);
      EXPECT_EQ(osLastError(), systemSharingViolation);
    }
    EXPECT_TRUE(osCloseHandle(first));
    opened.pop_back();
    if (!firstForWriting) {
      EXPECT_EQ(fileBytes("in"), "old bytes");
    }
  }
  EXPECT_EQ(fileBytes("in"), "");
}

TEST_F(WindowsPlatform, AFileIsCreatedOrEmptiedAndItsHandleMayBeInherited) {
  putFile("old", "old bytes");
  for (const char* name : {"new", "old"}) {
    const int32_t handle = open(name, true);
    ASSERT_NE(handle, -1);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(handleOf(handle), &flags));
    EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT) << name;
    const uint8_t bytes[] = {'Y', 'E', 'S', '\r', '\n'};
    EXPECT_EQ(osWriteFile(handle, bytes, 5), 5);
    EXPECT_TRUE(osCloseHandle(handle));
    opened.pop_back();
    // "old bytes" is longer than the five bytes written. Had the file not been emptied, it would
    // now hold "YES\r\nytes".
    EXPECT_EQ(fileBytes(name), "YES\r\n");
    // The comparison is exact, so an extra attribute such as hidden or read-only would fail it.
    EXPECT_EQ(GetFileAttributesA(path(name).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE))
        << name;
  }
}

TEST_F(WindowsPlatform, APipeWhoseWriterHasGoneGivesTheBrokenPipeCode) {
  HANDLE reader;
  HANDLE writer;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  const uint8_t bytes[] = {'1', '7'};
  const int32_t readEnd = numberOf(reader);
  const int32_t writeEnd = numberOf(writer);
  EXPECT_EQ(osWriteFile(writeEnd, bytes, 2), 2);
  EXPECT_TRUE(osCloseHandle(writeEnd));
  uint8_t got[8];
  // Asked for eight bytes, the read returns the two that are there, even though the writer has
  // already gone. The next read finds the pipe drained and fails with -1 instead of returning 0.
  EXPECT_EQ(osReadFile(readEnd, got, sizeof got), 2);
  EXPECT_EQ(osReadFile(readEnd, got, sizeof got), -1);
  EXPECT_EQ(osLastError(), systemBrokenPipe);
  EXPECT_TRUE(osCloseHandle(readEnd));
}

TEST_F(WindowsPlatform, FailedCallsGiveTheirCodes) {
  putFile("in", "bytes");
  const int32_t reading = open("in", false);
  ASSERT_NE(reading, -1);
  const uint8_t bytes[] = {'x'};
  EXPECT_EQ(osWriteFile(reading, bytes, 1), -1);
  EXPECT_EQ(osLastError(), systemAccessDenied);
  EXPECT_TRUE(osCloseHandle(reading));
  opened.pop_back();
  // The handle is already closed and off the list, so this second close must fail.
  EXPECT_FALSE(osCloseHandle(reading));
  // ERROR_INVALID_HANDLE
  EXPECT_EQ(osLastError(), 6U);
}

TEST_F(WindowsPlatform, OnlyACharacterDeviceCountsAsOne) {
  putFile("file", "");
  // Calls the layer directly because open would put the test directory before the device name. The
  // handle is therefore not recorded and is closed by hand.
  const int32_t device = osOpenFile("NUL", true);
  ASSERT_NE(device, -1);
  EXPECT_TRUE(osIsCharDevice(device));
  EXPECT_TRUE(osCloseHandle(device));
  const int32_t file = open("file", false);
  EXPECT_FALSE(osIsCharDevice(file));
  HANDLE reader;
  HANDLE writer;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  EXPECT_FALSE(osIsCharDevice(numberOf(reader)));
  CloseHandle(reader);
  CloseHandle(writer);
}

} // namespace
