// The streams' operating-system calls, made straight to the Linux kernel.
// A call's result is a value or a negated error code, so there is no
// errno: systemErrorOf is the table that turns the kernel's error code
// into a system error code. The others decide where the kernel gives no
// error code, or where its code alone would say the wrong thing: an open's
// broken pipe (openErrorOf); in holdAlone, a directory (as EISDIR) and a
// file that another process has locked or a standard descriptor holds (a
// sharing violation); and a write that took no byte (osWriteFile, as EIO).

// The kernel's own headers, before any other, give the call numbers, the
// flags, the error codes and the records the calls take.
#include <asm/errno.h>
#include <asm/signal.h>
#include <asm/stat.h>
#include <asm/unistd.h>
#include <linux/fcntl.h>
#include <linux/memfd.h>
#include <linux/stat.h>

#include "machine/processor.h"
#include "platform/platform.h"

namespace sign {

namespace {

// The look at a file, in the record whose every field has its full width:
// newfstatat's on a 64-bit kernel, fstatat64's on a 32-bit one, whose
// newfstatat, where it has one, fills a record of narrower fields.
#if defined(__NR_newfstatat)
using FileStatus = struct stat;
constexpr intptr_t lookCall = __NR_newfstatat;
#else
using FileStatus = struct stat64;
constexpr intptr_t lookCall = __NR_fstatat64;
#endif

// A 64-bit kernel opens every file as a large one; a 32-bit one refuses a
// file past 2 GiB unless the open says the program takes it.
constexpr int largeFile = sizeof(long) == 8 ? 0 : O_LARGEFILE;

// The calls the layer makes, one a call number. A result below zero is the
// kernel's error code, negated.
intptr_t openFile(const char* name, int flags, int mode) {
  return systemCall(__NR_openat, AT_FDCWD, reinterpret_cast<intptr_t>(name), flags, mode);
}

intptr_t lookAt(int fd, FileStatus* info) {
  return systemCall(lookCall, fd, reinterpret_cast<intptr_t>(""), reinterpret_cast<intptr_t>(info),
                    AT_EMPTY_PATH);
}

intptr_t readFile(int fd, uint8_t* place, int32_t count) {
  return systemCall(__NR_read, fd, reinterpret_cast<intptr_t>(place), count);
}

intptr_t writeFile(int fd, const uint8_t* place, int32_t count) {
  return systemCall(__NR_write, fd, reinterpret_cast<intptr_t>(place), count);
}

intptr_t closeFile(int fd) { return systemCall(__NR_close, fd); }

int errorOf(intptr_t result) { return static_cast<int>(-result); }

uint32_t lastFailedCallCode;

// What start-up found on each standard descriptor.
struct StandardDescriptor {
  bool isOpen;        // then device and inode name its file
  bool isPlaceholder; // closed at start-up, and taken by a file of its own
  uint64_t device;
  uint64_t inode;
  uint32_t refusal; // the system code when it was closed and could not be taken
};

StandardDescriptor standardDescriptors[3];

uint32_t systemErrorOf(int error, bool creating = false) {
  switch (error) {
  // A file opened to be created may well be missing, so there "no such
  // file" can only mean that a directory on its path is missing.
  case ENOENT:
    return creating ? systemPathNotFound : systemFileNotFound;
  // A file stands where the path needs a directory.
  case ENOTDIR:
    return systemPathNotFound;
  // Out of descriptors, in this process or in the whole system.
  case EMFILE:
  case ENFILE:
    return systemTooManyOpenFiles;
  // The system will not let this process have the file as asked: no
  // permission, a file marked immutable or in use by the system, a program
  // being run, or a directory, which is no file to read or write.
  case EACCES:
  case EPERM:
  case EBUSY:
  case ETXTBSY:
  case EISDIR:
    return systemAccessDenied;
  // A file that had to be new is there already.
  case EEXIST:
    return systemAlreadyExists;
  // The device and medium failures, as far as the kernel tells them apart:
  // a read-only file system, no device behind a special file, no medium in
  // the drive.
  case EROFS:
    return systemWriteProtected;
  case ENXIO:
  case ENODEV:
    return systemBadUnit;
  case ENOMEDIUM:
    return systemNotReady;
  // A write to a pipe or socket whose reader has gone; a read never gives it.
  case EPIPE:
    return systemBrokenPipe;
  // Every other failure (an I/O error, a full disk, the file-size limit, a
  // loop of links) is a failure of the system.
  default:
    return systemGeneralFailure;
  }
}

// An open meets no pipe whose other end has gone, so for it a broken pipe
// is one more failure of the system.
uint32_t openErrorOf(int error, bool creating) {
  return error == EPIPE ? systemGeneralFailure : systemErrorOf(error, creating);
}

int32_t fail(uint32_t code) {
  lastFailedCallCode = code;
  return -1;
}

int32_t closeAndFail(int fd, uint32_t code) {
  closeFile(fd);
  return fail(code);
}

// Fills a descriptor that start-up found closed, in the first of two ways
// the system allows. Each takes the lowest free descriptor, this one, so
// that no file opened later gets it, and neither can be "sign.in" or
// "sign.out" through any path:
// - a file in memory that no path names: the only way to it is the
//   descriptor itself, so a file opened later through /dev/stdout and the
//   like is known for what it is, with or without /dev;
// - where the system refuses that (a kernel without it, a filter of the
//   system calls), a descriptor that only names the root directory: every
//   path that reaches a directory is refused as either file, so it needs
//   no identity to be compared by. /dev/null would not do: a "sign.out"
//   linked to it is a good run, which its identity would refuse.
// When neither can be had, the descriptor is refused with the reason.
StandardDescriptor takeDescriptor() {
  const intptr_t fd = systemCall(
      __NR_memfd_create, reinterpret_cast<intptr_t>("closed standard descriptor"), MFD_CLOEXEC);
  if (fd >= 0) {
    FileStatus info;
    const intptr_t looked = lookAt(static_cast<int>(fd), &info);
    if (looked == 0)
      return {true, true, info.st_dev, info.st_ino, 0};
    return {false, false, 0, 0, systemErrorOf(errorOf(looked))};
  }
  const intptr_t root = openFile("/", O_PATH | O_CLOEXEC, 0);
  if (root >= 0)
    return {};
  return {false, false, 0, 0, systemErrorOf(errorOf(root))};
}

// Which standard descriptor's file holds this one: a placeholder start-up
// put in place of a closed descriptor, never to be read or written as a
// file of the run; the file that standard output or standard error writes
// to, where the failure message would land on the answers; and, for
// reading, their pipe, where the program would wait for its own writes.
bool isHeldByAStandardDescriptor(const FileStatus& file, bool forWriting) {
  for (int fd = 0; fd <= 2; ++fd) {
    const StandardDescriptor& standard = standardDescriptors[fd];
    if (!standard.isOpen || standard.device != file.st_dev || standard.inode != file.st_ino)
      continue;
    if (standard.isPlaceholder)
      return true;
    if (fd != 0 && (S_ISREG(file.st_mode) || (!forWriting && S_ISFIFO(file.st_mode))))
      return true;
  }
  return false;
}

// A file held elsewhere is a sharing violation: one another process has
// locked, or one a standard descriptor holds. It is found before the file
// is emptied, so a held "sign.out" keeps its bytes.
int32_t holdAlone(int fd, bool forWriting) {
  FileStatus info;
  const intptr_t looked = lookAt(fd, &info);
  if (looked != 0)
    return closeAndFail(fd, systemErrorOf(errorOf(looked)));
  if (S_ISDIR(info.st_mode))
    return closeAndFail(fd, systemErrorOf(EISDIR));
  if (isHeldByAStandardDescriptor(info, forWriting))
    return closeAndFail(fd, systemSharingViolation);
  if (!S_ISREG(info.st_mode))
    return fd;
  const intptr_t locked = systemCall(__NR_flock, fd, LOCK_EX | LOCK_NB);
  if (locked != 0)
    return closeAndFail(fd, errorOf(locked) == EWOULDBLOCK ? systemSharingViolation
                                                           : systemErrorOf(errorOf(locked)));
  const intptr_t emptied = forWriting ? systemCall(__NR_ftruncate, fd, 0) : 0;
  if (emptied != 0)
    return closeAndFail(fd, systemErrorOf(errorOf(emptied)));
  return fd;
}

// The kernel's set of signals, a bit for each from the lowest.
constexpr uint64_t signalBit(int signal) { return uint64_t{1} << (signal - 1); }

} // namespace

const char osDirectorySeparator = '/';

void osStartUp() {
  for (int fd = 0; fd <= 2; ++fd) {
    StandardDescriptor& standard = standardDescriptors[fd];
    standard = {};
    FileStatus info;
    const intptr_t looked = lookAt(fd, &info);
    if (looked == 0)
      standard = {true, false, info.st_dev, info.st_ino, 0};
    else if (errorOf(looked) == EBADF)
      standard = takeDescriptor();
  }
  // A write to a pipe whose reader has gone, or past the file-size limit,
  // fails with its error then, instead of ending the process. The two
  // signals are held back rather than ignored: one call holds both, and a
  // held signal goes with the process at its end, as an ignored one would.
  const uint64_t held = signalBit(SIGPIPE) | signalBit(SIGXFSZ);
  systemCall(__NR_rt_sigprocmask, SIG_BLOCK, reinterpret_cast<intptr_t>(&held), 0, sizeof held);
}

int32_t osStdHandle(StdHandle which) {
  const int fd = which;
  if (standardDescriptors[fd].refusal != 0)
    return fail(standardDescriptors[fd].refusal);
  return fd;
}

// The descriptor is not inherited across an exec: the program itself
// starts no other program, but a process that runs this layer and then
// starts one would leave the file, and its lock, held by that program. A
// terminal opened by name does not become the controlling terminal.
int32_t osOpenFile(const char* name, bool forWriting) {
  const int flags = (forWriting ? O_WRONLY | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOCTTY | largeFile;
  intptr_t fd;
  do
    fd = openFile(name, flags, 0666);
  while (fd == -EINTR);
  if (fd < 0)
    return fail(openErrorOf(errorOf(fd), forWriting));
  return holdAlone(static_cast<int>(fd), forWriting);
}

int32_t osReadFile(int32_t handle, uint8_t* place, int32_t count) {
  intptr_t got;
  do
    got = readFile(handle, place, count);
  while (got == -EINTR);
  if (got < 0)
    return fail(systemErrorOf(errorOf(got)));
  return static_cast<int32_t>(got);
}

// A write that takes no byte and reports no error would be made for ever.
// Each system says it its own way, so each layer turns it into a failure
// of the system: here a result of 0, in the Windows layer a count of 0.
int32_t osWriteFile(int32_t handle, const uint8_t* place, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const intptr_t put = writeFile(handle, place + done, count - done);
    if (put == -EINTR)
      continue;
    if (put <= 0)
      return fail(systemErrorOf(put < 0 ? errorOf(put) : EIO));
    done += static_cast<int32_t>(put);
  }
  return done;
}

// The descriptor is released even when close fails, EINTR included, so it
// is never closed again.
bool osCloseHandle(int32_t handle) {
  const intptr_t closed = closeFile(handle);
  if (closed == 0)
    return true;
  fail(systemErrorOf(errorOf(closed)));
  return false;
}

bool osIsCharDevice(int32_t handle) {
  FileStatus info;
  return lookAt(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

uint32_t osLastError() { return lastFailedCallCode; }

void osExit(int status) {
  systemCall(__NR_exit_group, status);
  __builtin_unreachable();
}

} // namespace sign
