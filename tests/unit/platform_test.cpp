// The real platform layer against the operating system: the standard
// descriptors start-up takes, which system code each native error becomes,
// what counts as a file held elsewhere, calls interrupted by a signal that
// are taken up again, and writes that the system takes only in part.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "scratch_directory.h"

using namespace sign;

namespace {

std::atomic<int> signalsTaken;

void onSignal(int /*signal*/) { ++signalsTaken; }

class Platform : public ScratchDirectory {
protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    osStartUp();
  }
};

// A handler without SA_RESTART, so that a blocking call it interrupts
// fails with EINTR and the layer has to take it up again itself.
struct InterruptingSignal {
  InterruptingSignal() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigaction(SIGUSR1, &action, &previous);
    signalsTaken = 0;
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &previous, nullptr); }
  struct sigaction previous;
};

// Signals the calling thread again and again for a while, then does the
// work that lets its blocking call finish.
std::thread interruptThenDo(const std::function<void()>& work) {
  const pthread_t blocked = pthread_self();
  return std::thread([blocked, work] {
    for (int i = 0; i < 25; ++i) {
      pthread_kill(blocked, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    work();
  });
}

struct NativeErrorRow {
  const char* native;
  const char* name;
  bool forWriting;
  uint32_t code;
};

void PrintTo(const NativeErrorRow& row, std::ostream* out) { *out << row.native; }

class NativeError : public Platform, public testing::WithParamInterface<NativeErrorRow> {
protected:
  void SetUp() override {
    Platform::SetUp();
    putFile("file", "bytes");
    mkdir(path("dir").c_str(), 0777);
    symlink("loop", path("loop").c_str());
    symlink("/nonexistent/dir/x", path("dangling").c_str());
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    path("socket").copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }

  void TearDown() override {
    close(listener);
    Platform::TearDown();
  }

  int listener = -1;
};

TEST_P(NativeError, BecomesItsSystemCode) {
  EXPECT_EQ(osOpenFile(path(GetParam().name).c_str(), GetParam().forWriting), -1);
  EXPECT_EQ(osLastError(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    , NativeError,
    testing::Values(
        NativeErrorRow{"ENOENT", "missing", false, systemFileNotFound},
        NativeErrorRow{"ENOENT_inAMissingDirectory", "missing/inside", false, systemFileNotFound},
        NativeErrorRow{"ENOENT_whenCreating", "missing/inside", true, systemPathNotFound},
        NativeErrorRow{"ENOENT_whenCreatingThroughADanglingLink", "dangling", true,
                       systemPathNotFound},
        NativeErrorRow{"ENOTDIR_reading", "file/inside", false, systemPathNotFound},
        NativeErrorRow{"ENOTDIR_writing", "file/inside", true, systemPathNotFound},
        NativeErrorRow{"EISDIR", "dir", true, systemAccessDenied},
        NativeErrorRow{"aDirectoryOpenedForReading", "dir", false, systemAccessDenied},
        NativeErrorRow{"ENXIO", "socket", false, systemBadUnit},
        NativeErrorRow{"ELOOP_anErrnoOfNoRow", "loop", false, systemGeneralFailure}),
    [](const testing::TestParamInfo<NativeErrorRow>& info) {
      return std::string(info.param.native);
    });

// Root may read any file, so the open is made in a child process that has
// given up root for the identity of an ordinary user (nobody).
TEST_F(Platform, AFileThatMayNotBeReadIsAccessDenied) {
  putFile("secret", "bytes");
  chmod(path("secret").c_str(), 0);
  chmod(directory.c_str(), 0755);
  const auto openAsOrdinaryUser = [this] {
    constexpr uid_t nobody = 65534;
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
      _exit(2);
    const bool denied =
        osOpenFile(path("secret").c_str(), false) == -1 && osLastError() == systemAccessDenied;
    _exit(denied ? 0 : 1);
  };
  EXPECT_EXIT(openAsOrdinaryUser(), testing::ExitedWithCode(0), "");
}

TEST_F(Platform, TooManyOpenFiles) {
  putFile("file", "bytes");
  const int lowestFree = dup(STDIN_FILENO);
  close(lowestFree);
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const int32_t handle = osOpenFile(path("file").c_str(), false);
  const uint32_t code = osLastError();
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(code, systemTooManyOpenFiles);
}

// The file is held alone while it is open, and a held file that another
// open would empty keeps its bytes.
TEST_F(Platform, AHeldFileIsASharingViolationAndKeepsItsBytes) {
  putFile("held", "old bytes");
  const int32_t holder = osOpenFile(path("held").c_str(), false);
  ASSERT_GE(holder, 0);
  for (const bool forWriting : {false, true}) {
    EXPECT_EQ(osOpenFile(path("held").c_str(), forWriting), -1);
    EXPECT_EQ(osLastError(), systemSharingViolation);
  }
  EXPECT_EQ(fileBytes("held"), "old bytes");

  osCloseHandle(holder);
  const int32_t writer = osOpenFile(path("held").c_str(), true);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(fileBytes("held"), "");
  osCloseHandle(writer);
}

bool isHeld(const char* name, bool forWriting) {
  return osOpenFile(name, forWriting) == -1 && osLastError() == systemSharingViolation;
}

// Run in a child: it closes standard input and output, starts up, opens a
// file and tells on standard error what it found.
[[noreturn]] void startUpWithStandardDescriptorsClosed(const std::string& file) {
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  osStartUp();
  const int32_t handle = osOpenFile(file.c_str(), false);
  const std::string found =
      std::string(osStdHandle(stdOutput) == STDOUT_FILENO ? "stdout handle 1, "
                                                          : "stdout no handle, ") +
      (handle > STDERR_FILENO ? "file above 2, " : "file got " + std::to_string(handle) + ", ") +
      (isHeld("/proc/self/fd/0", false) ? "stdin held, " : "stdin not held, ") +
      (isHeld("/proc/self/fd/1", true) ? "stdout held" : "stdout not held");
  const ssize_t written = write(STDERR_FILENO, found.data(), found.size());
  _exit(written == static_cast<ssize_t>(found.size()) ? 0 : 1);
}

// Run in a child: standard input closed and no descriptor to be had.
[[noreturn]] void startUpWithNoDescriptorLeft() {
  close(STDIN_FILENO);
  const rlimit none = {0, 0};
  setrlimit(RLIMIT_NOFILE, &none);
  osStartUp();
  const bool refused = osStdHandle(stdInput) == -1 && osLastError() == systemTooManyOpenFiles;
  _exit(refused && osStdHandle(stdError) == STDERR_FILENO ? 0 : 1);
}

// Start-up takes each closed standard descriptor before any file is
// opened, so a file opened later never gets one of them, nor reaches what
// took it through the descriptor's name.
TEST_F(Platform, ClosedStandardDescriptorsAreTakenAtStartUp) {
  putFile("file", "bytes");
  EXPECT_EXIT(startUpWithStandardDescriptorsClosed(path("file")), testing::ExitedWithCode(0),
              testing::Eq("stdout handle 1, file above 2, stdin held, stdout held"));
}

// With no descriptor to be had, the standard handle is -1 and tells why.
TEST_F(Platform, StandardDescriptorThatCannotBeTakenTellsWhy) {
  EXPECT_EXIT(startUpWithNoDescriptorLeft(), testing::ExitedWithCode(0), "");
}

// The file that standard error writes to, under any name, is held: opening
// it would put the answers and the failure message in one file. Another
// file is not, nor is a device standard error writes to.
TEST_F(Platform, TheFileOfStandardErrorIsASharingViolation) {
  putFile("stderr", "old bytes");
  putFile("other", "other bytes");
  ASSERT_EQ(link(path("stderr").c_str(), path("same").c_str()), 0);
  const int saved = dup(STDERR_FILENO);
  const int file = open(path("stderr").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(file, 0);
  dup2(file, STDERR_FILENO);
  close(file);
  osStartUp();
  for (const char* name : {"stderr", "same"})
    for (const bool forWriting : {false, true}) {
      SCOPED_TRACE(std::string(name) + (forWriting ? ", writing" : ", reading"));
      EXPECT_EQ(osOpenFile(path(name).c_str(), forWriting), -1);
      EXPECT_EQ(osLastError(), systemSharingViolation);
    }
  const int32_t other = osOpenFile(path("other").c_str(), true);
  EXPECT_GE(other, 0);
  osCloseHandle(other);

  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  close(null);
  osStartUp();
  const int32_t device = osOpenFile("/dev/null", true);
  EXPECT_GE(device, 0);
  osCloseHandle(device);

  // Its pipe may be written, but reading it would wait for the program's
  // own writes.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  osStartUp();
  EXPECT_TRUE(isHeld("/proc/self/fd/2", false));
  const int32_t pipeWriter = osOpenFile("/proc/self/fd/2", true);
  EXPECT_GE(pipeWriter, 0);
  osCloseHandle(pipeWriter);
  close(ends[0]);

  dup2(saved, STDERR_FILENO);
  close(saved);
  osStartUp();
  EXPECT_EQ(fileBytes("stderr"), "old bytes");
  EXPECT_EQ(fileBytes("other"), "");
}

TEST_F(Platform, CloseTellsWhetherItSucceeded) {
  putFile("file", "bytes");
  const int32_t handle = osOpenFile(path("file").c_str(), true);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(osCloseHandle(handle));
  EXPECT_FALSE(osCloseHandle(handle));
  EXPECT_EQ(osLastError(), systemGeneralFailure);
}

TEST_F(Platform, FailedWritesGiveTheirSystemCodes) {
  const uint8_t bytes[] = {'Y', 'E', 'S', 13, 10};

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(osWriteFile(full, bytes, sizeof bytes), -1);
  EXPECT_EQ(osLastError(), systemGeneralFailure);
  close(full);

  // osStartUp keeps SIGPIPE from ending the process, so a pipe whose
  // reader has gone is an ordinary failed write.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  EXPECT_EQ(osWriteFile(ends[1], bytes, sizeof bytes), -1);
  EXPECT_EQ(osLastError(), systemBrokenPipe);
  close(ends[1]);

  // Nor does the file-size limit: the byte the system accepted stays.
  const int32_t limited = osOpenFile(path("limited").c_str(), true);
  ASSERT_GE(limited, 0);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit oneByte = saved;
  oneByte.rlim_cur = 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &oneByte), 0);
  const int32_t put = osWriteFile(limited, bytes, sizeof bytes);
  const uint32_t code = osLastError();
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(put, -1);
  EXPECT_EQ(code, systemGeneralFailure);
  osCloseHandle(limited);
  EXPECT_EQ(fileBytes("limited"), "Y");
}

TEST_F(Platform, ReadOfAPipeWhoseWriterHasGoneIsTheEnd) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "187", 3), 3);
  close(ends[1]);
  uint8_t place[256];
  EXPECT_EQ(osReadFile(ends[0], place, sizeof place), 3);
  EXPECT_EQ(osReadFile(ends[0], place, sizeof place), 0);
  close(ends[0]);
}

TEST_F(Platform, InterruptedReadIsTakenUpAgain) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const InterruptingSignal interrupting;
  std::thread writer = interruptThenDo([&] { ASSERT_EQ(write(ends[1], "187\r\n", 5), 5); });
  uint8_t place[256];
  const int32_t got = osReadFile(ends[0], place, sizeof place);
  writer.join();
  EXPECT_GT(signalsTaken, 0);
  ASSERT_EQ(got, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(place), 5), "187\r\n");
  close(ends[0]);
  close(ends[1]);
}

// Opening a FIFO for reading blocks until a writer comes. The writer does
// not wait for a reader that never comes, should the open have given up.
TEST_F(Platform, InterruptedOpenIsTakenUpAgain) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  const InterruptingSignal interrupting;
  int writerEnd = -1;
  std::thread writer = interruptThenDo([&] {
    for (int tries = 0; writerEnd < 0 && tries < 2000; ++tries) {
      writerEnd = open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (writerEnd < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int32_t handle = osOpenFile(path("fifo").c_str(), false);
  writer.join();
  EXPECT_GT(signalsTaken, 0);
  EXPECT_GE(handle, 0);
  close(handle);
  close(writerEnd);
}

// A pipe shrunk to one page takes a large write a page at a time, and a
// signal that arrives between two pages cuts the write short; the layer
// goes on until every byte is through, in order.
TEST_F(Platform, PartialWritesAreFinished) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  std::vector<uint8_t> bytes(1 << 20);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 4099);

  const InterruptingSignal interrupting;
  const pthread_t writerThread = pthread_self();
  std::vector<uint8_t> received;
  std::thread reader([&] {
    uint8_t chunk[3000];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) {
      received.insert(received.end(), chunk, chunk + got);
      if (received.size() < bytes.size())
        pthread_kill(writerThread, SIGUSR1);
    }
  });
  const int32_t put = osWriteFile(ends[1], bytes.data(), static_cast<int32_t>(bytes.size()));
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_GT(signalsTaken, 0);
  EXPECT_EQ(put, static_cast<int32_t>(bytes.size()));
  EXPECT_TRUE(received == bytes);
}

TEST_F(Platform, CharacterDevicesAreRecognised) {
  putFile("file", "bytes");
  const int null = open("/dev/null", O_WRONLY);
  const int file = open(path("file").c_str(), O_RDONLY);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_TRUE(osIsCharDevice(null));
  EXPECT_FALSE(osIsCharDevice(file));
  EXPECT_FALSE(osIsCharDevice(ends[0]));
  close(null);
  close(file);
  close(ends[0]);
  close(ends[1]);
  EXPECT_FALSE(osIsCharDevice(null));
}

// The layer keeps what it saw of each file it opened, for as long as it
// holds it: a descriptor it released, or never held, is looked at anew
// when another file has taken its number.
TEST_F(Platform, ADescriptorTakenAgainIsLookedAtAgain) {
  putFile("file", "bytes");
  const int32_t file = osOpenFile(path("file").c_str(), false);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(osIsCharDevice(file));
  ASSERT_TRUE(osCloseHandle(file));
  ASSERT_EQ(open("/dev/null", O_RDONLY), file);
  EXPECT_TRUE(osIsCharDevice(file));
  close(file);

  // A refused open closes what it opened without keeping anything of it.
  mkdir(path("dir").c_str(), 0777);
  ASSERT_EQ(osOpenFile(path("dir").c_str(), false), -1);
  ASSERT_EQ(open("/dev/null", O_RDONLY), file);
  EXPECT_TRUE(osIsCharDevice(file));
  close(file);
}

} // namespace
