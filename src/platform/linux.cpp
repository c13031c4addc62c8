// The streams' operating-system calls, made straight to the Linux kernel,
// whose result is a value or a negated error code, so there is no errno.
// The kernel's error code gives the system error code, but where it alone
// would say the wrong thing: a broken pipe met by an open is a failure of
// the system; a directory is access denied, and so is another user's link
// in a folder that everyone may write; a file that another process has
// locked or a standard descriptor holds is a sharing violation; and a
// write that takes no byte is a failure of the system. Each file the layer
// holds is looked at once, when it is taken: what it is cannot change
// while the process holds it. Standard output on the file to be read is
// written no more, and an exit that the system lets return ends on the
// processor's trap.

// The kernel's own headers, before any other, give the call numbers, the
// flags, the error codes and the records the calls take.
#include <asm/errno.h>
#include <asm/signal.h>
#include <asm/stat.h>
#include <asm/statfs.h>
#include <asm/unistd.h>
#include <linux/fcntl.h>
#include <linux/limits.h>
#include <linux/magic.h>
#include <linux/memfd.h>
#include <linux/stat.h>

#include "machine/processor.h"
#include "platform/platform.h"
#include "platform/write_whole.h"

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

// The look at a file system, in the record of 64-bit counts where the
// kernel has one beside a narrower.
#if defined(__NR_fstatfs64)
using FileSystemStatus = struct statfs64;
#else
using FileSystemStatus = struct statfs;
#endif

// A 64-bit kernel opens every file as a large one; a 32-bit one refuses a
// file past 2 GiB unless the open says the program takes it.
constexpr int largeFile = sizeof(long) == 8 ? 0 : O_LARGEFILE;

// The calls the layer makes, one a call number. A result below zero is the
// kernel's error code, negated.
intptr_t openFile(int folder, const char* name, int flags, int mode) {
  return systemCall(__NR_openat, folder, reinterpret_cast<intptr_t>(name), flags, mode);
}

intptr_t lookAt(int fd, FileStatus* info) {
  return systemCall(lookCall, fd, reinterpret_cast<intptr_t>(""), reinterpret_cast<intptr_t>(info),
                    AT_EMPTY_PATH);
}

intptr_t lookAtName(const char* name, FileStatus* info, int flags) {
  return systemCall(lookCall, AT_FDCWD, reinterpret_cast<intptr_t>(name),
                    reinterpret_cast<intptr_t>(info), flags);
}

intptr_t readFile(int fd, uint8_t* place, int32_t count) {
  return systemCall(__NR_read, fd, reinterpret_cast<intptr_t>(place), count);
}

intptr_t writeFile(int fd, const uint8_t* place, int32_t count) {
  return systemCall(__NR_write, fd, reinterpret_cast<intptr_t>(place), count);
}

intptr_t closeFile(int fd) { return systemCall(__NR_close, fd); }

// The target of a link opened as itself (O_PATH | O_NOFOLLOW); its length.
intptr_t readLink(int link, char* place, int32_t room) {
  return systemCall(__NR_readlinkat, link, reinterpret_cast<intptr_t>(""),
                    reinterpret_cast<intptr_t>(place), room);
}

intptr_t lookAtFileSystem(int fd, FileSystemStatus* info) {
#if defined(__NR_fstatfs64)
  return systemCall(__NR_fstatfs64, fd, sizeof *info, reinterpret_cast<intptr_t>(info));
#else
  return systemCall(__NR_fstatfs, fd, reinterpret_cast<intptr_t>(info));
#endif
}

intptr_t makeFileInMemory(const char* name, unsigned flags) {
  return systemCall(__NR_memfd_create, reinterpret_cast<intptr_t>(name), flags);
}

intptr_t lockFile(int fd, int how) { return systemCall(__NR_flock, fd, how); }

intptr_t emptyFile(int fd) { return systemCall(__NR_ftruncate, fd, 0); }

// A 32-bit kernel's first call of this name gives a 16-bit user.
uint32_t effectiveUser() {
#if defined(__NR_geteuid32)
  return static_cast<uint32_t>(systemCall(__NR_geteuid32));
#else
  return static_cast<uint32_t>(systemCall(__NR_geteuid));
#endif
}

// The kernel's set of signals, a bit for each from the lowest.
using SignalSet = uint64_t;
constexpr SignalSet signalBit(int signal) { return SignalSet{1} << (signal - 1); }

intptr_t holdSignals(const SignalSet* signals) {
  return systemCall(__NR_rt_sigprocmask, SIG_BLOCK, reinterpret_cast<intptr_t>(signals), 0,
                    sizeof *signals);
}

intptr_t setSignalAction(int signal, const uintptr_t* action) {
  return systemCall(__NR_rt_sigaction, signal, reinterpret_cast<intptr_t>(action), 0,
                    sizeof(SignalSet));
}

void exitProcess(int status) { systemCall(__NR_exit_group, status); }

int errorOf(intptr_t result) { return static_cast<int>(-result); }

uint32_t lastFailedCallCode;

// What start-up found on each standard descriptor.
struct StandardDescriptor {
  bool isOpen;        // then device and inode name its file
  bool isPlaceholder; // closed at start-up, and taken by a file of its own
  uint64_t device;
  uint64_t inode;
  uint32_t refusal;     // the system code when it was closed and could not be taken
  bool isWrittenNoMore; // it writes to a file that an open for reading found there
};

StandardDescriptor standardDescriptors[3];

// Whether each descriptor the layer took is a character device, from the
// look made when it was taken. One it did not take, or past the table, is
// looked at when it is asked about.
enum class DescriptorKind : uint8_t { unknown, characterDevice, other };
constexpr int keptKindCount = 64;
DescriptorKind keptKinds[keptKindCount];

// Where the descriptor's kind is kept; null past the table, the one test
// of its bounds.
DescriptorKind* keptKindOf(intptr_t fd) {
  return fd >= 0 && fd < keptKindCount ? &keptKinds[fd] : nullptr;
}

void keepKind(intptr_t fd, DescriptorKind kind) {
  if (DescriptorKind* kept = keptKindOf(fd))
    *kept = kind;
}

DescriptorKind kindOf(const FileStatus& info) {
  return S_ISCHR(info.st_mode) ? DescriptorKind::characterDevice : DescriptorKind::other;
}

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
StandardDescriptor fillClosedDescriptor() {
  const intptr_t fd = makeFileInMemory("closed standard descriptor", MFD_CLOEXEC);
  if (fd >= 0) {
    FileStatus info;
    const intptr_t looked = lookAt(static_cast<int>(fd), &info);
    if (looked == 0) {
      keepKind(fd, DescriptorKind::other);
      return {true, true, info.st_dev, info.st_ino, 0, false};
    }
    return {false, false, 0, 0, systemErrorOf(errorOf(looked)), false};
  }
  const intptr_t root = openFile(AT_FDCWD, "/", O_PATH | O_CLOEXEC, 0);
  if (root >= 0) {
    keepKind(root, DescriptorKind::other);
    return {};
  }
  return {false, false, 0, 0, systemErrorOf(errorOf(root)), false};
}

// The standard descriptor whose file holds this one, or -1: a placeholder
// start-up put in place of a closed descriptor, never to be read or
// written as a file of the run; the file that standard output or standard
// error writes to, where the failure message would land on the answers;
// and, for reading, their pipe, where the program would wait for its own
// writes.
int standardHolderOf(const FileStatus& file, bool forWriting) {
  for (int fd = 0; fd <= 2; ++fd) {
    const StandardDescriptor& standard = standardDescriptors[fd];
    if (!standard.isOpen || standard.device != file.st_dev || standard.inode != file.st_ino)
      continue;
    if (standard.isPlaceholder)
      return fd;
    if (fd != 0 && (S_ISREG(file.st_mode) || (!forWriting && S_ISFIFO(file.st_mode))))
      return fd;
  }
  return -1;
}

// A regular file to be read that standard output writes to is written no
// more through it, so that no failure message lands in the input.
void keepStandardOutputOff(const FileStatus& input) {
  if (S_ISREG(input.st_mode) && standardHolderOf(input, false) == stdOutput)
    standardDescriptors[stdOutput].isWrittenNoMore = true;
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
  if (standardHolderOf(info, forWriting) >= 0) {
    if (!forWriting)
      keepStandardOutputOff(info);
    return closeAndFail(fd, systemSharingViolation);
  }
  if (S_ISREG(info.st_mode)) {
    const intptr_t locked = lockFile(fd, LOCK_EX | LOCK_NB);
    if (locked != 0)
      return closeAndFail(fd, errorOf(locked) == EWOULDBLOCK ? systemSharingViolation
                                                             : systemErrorOf(errorOf(locked)));
    const intptr_t emptied = forWriting ? emptyFile(fd) : 0;
    if (emptied != 0)
      return closeAndFail(fd, systemErrorOf(errorOf(emptied)));
  }
  keepKind(fd, kindOf(info));
  return fd;
}

// The kernel's rule for a link in a folder that everyone may write and
// that has the sticky bit, kept whether or not the kernel keeps it
// (fs.protected_symlinks): the link is followed only when it belongs to
// the folder's owner or to the user running the program, so that no other
// user's link there leads the program to a file that user may not write.
bool mayFollow(const FileStatus& link, const FileStatus& folder) {
  constexpr unsigned everyoneWritesAndSticky = S_IWOTH | S_ISVTX;
  return (folder.st_mode & everyoneWritesAndSticky) != everyoneWritesAndSticky ||
         link.st_uid == folder.st_uid || link.st_uid == effectiveUser();
}

intptr_t openUntilNotInterrupted(int folder, const char* name, int flags) {
  intptr_t fd;
  do
    fd = openFile(folder, name, flags, 0666);
  while (fd == -EINTR);
  return fd;
}

// A chain of links is followed one link at a time, each in its own folder,
// which the layer holds open meanwhile: chainPath holds the name or the
// target of the link followed last, then the path of its folder, and
// lastPart holds its last part. A target is at most PATH_MAX - 1 bytes, as
// the kernel keeps it, with room after its last slash for a ".".
char chainPath[PATH_MAX + 1];
char lastPart[PATH_MAX];

// The kernel's own bound on the links one open follows.
constexpr int mostLinksFollowed = 40;

// How a path ends: in a slash, after which its last part must be a folder,
// or in a part that can only be a folder ("/", "." or "..").
struct PathEnd {
  bool hasFolder;
  bool endsInSlash;
  bool namesFolder;
};

bool isDots(const char* part) {
  return part[0] == '.' && (part[1] == 0 || (part[1] == '.' && part[2] == 0));
}

// Splits the path of `length` bytes in chainPath: its last part goes to
// lastPart, and chainPath is left naming the folder in front of it, as a
// path that ends in "/.", so that a link to a folder at the end of that
// path is followed as every link inside a path is, whoever owns it.
PathEnd splitPath(intptr_t length) {
  PathEnd end{};
  while (length > 1 && chainPath[length - 1] == '/') {
    --length;
    end.endsInSlash = true;
  }
  intptr_t start = length;
  while (start > 0 && chainPath[start - 1] != '/')
    --start;
  for (intptr_t i = start; i < length; ++i)
    lastPart[i - start] = chainPath[i];
  lastPart[length - start] = 0;
  end.namesFolder = length == start || isDots(lastPart);
  end.hasFolder = start > 0;
  if (end.hasFolder) {
    chainPath[start] = '.';
    chainPath[start + 1] = 0;
  }
  return end;
}

void releaseFolder(int folder) {
  if (folder != AT_FDCWD)
    closeFile(folder);
}

// 0 when the link at lastPart in the folder, held as linkFd, may be
// followed; otherwise the error that ends the open.
intptr_t refusalToFollow(int folder, int linkFd, bool mustBeFolder) {
  FileStatus link;
  const intptr_t lookedAtLink = lookAt(linkFd, &link);
  if (lookedAtLink != 0)
    return lookedAtLink;
  if (!S_ISLNK(link.st_mode)) {
    // A name that must be a folder is looked at here rather than opened;
    // any other was a link when its open failed, and has been replaced.
    if (!mustBeFolder)
      return -ELOOP;
    return S_ISDIR(link.st_mode) ? -EISDIR : -ENOTDIR;
  }
  FileStatus shared;
  const intptr_t lookedAtFolder = lookAt(folder, &shared);
  if (lookedAtFolder != 0)
    return lookedAtFolder;
  return mayFollow(link, shared) ? 0 : -EACCES;
}

// The link at lastPart in the folder, when it may be followed: the length
// of its target, read into chainPath; 0 for a link of the proc file
// system, such as /proc/self/fd/0, which names an open file rather than a
// path, so that only the kernel can follow it. Below 0, the error that
// ends the open. The link is opened as itself, and its owner and its
// target are read through that one descriptor, so that no other link can
// take its place between the look and the read.
intptr_t targetToFollow(int folder, bool mustBeFolder, int followed) {
  const intptr_t opened = openFile(folder, lastPart, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (opened < 0)
    return opened;
  const int link = static_cast<int>(opened);
  intptr_t result = refusalToFollow(folder, link, mustBeFolder);
  if (result == 0 && followed == mostLinksFollowed)
    result = -ELOOP;
  FileSystemStatus fileSystem;
  if (result == 0)
    result = lookAtFileSystem(link, &fileSystem);
  if (result == 0 && fileSystem.f_type != PROC_SUPER_MAGIC) {
    result = readLink(link, chainPath, PATH_MAX);
    if (result == 0)
      result = -ENOENT;
    else if (result >= PATH_MAX)
      result = -ENAMETOOLONG;
  }
  closeFile(link);
  return result;
}

// Opens what a name leads to whose last part is a link, as the kernel
// follows a chain of links but for the rule above, which it keeps for each
// link as the link becomes the name's last part: each target is taken in
// the folder of its link, a link to a folder inside a path is followed
// whoever owns it, and each file is opened without following a link, in
// the folder held open, so that no link can take its place unlooked at.
// A chain longer than the kernel's bound fails as the kernel's open fails
// on a loop of links. A name that ends in a slash must be a folder, and a
// folder is no file to read or write.
intptr_t openThroughLinks(const char* name, int flags, bool forWriting) {
  intptr_t length = 0;
  for (; name[length] != 0; ++length) {
    if (length == PATH_MAX - 1)
      return -ENAMETOOLONG;
    chainPath[length] = name[length];
  }
  chainPath[length] = 0;
  int folder = AT_FDCWD;
  bool mustBeFolder = false;
  intptr_t result;
  for (int followed = 0;; ++followed) {
    const PathEnd end = splitPath(length);
    if (end.hasFolder) {
      const intptr_t inner = openFile(folder, chainPath, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
      releaseFolder(folder);
      if (inner < 0)
        return inner;
      folder = static_cast<int>(inner);
    }
    mustBeFolder = mustBeFolder || end.endsInSlash;
    if (end.namesFolder || (mustBeFolder && forWriting)) {
      result = -EISDIR;
      break;
    }
    // The name's own last part was found to be a link by the open that
    // sent it here.
    if (followed > 0 && !mustBeFolder) {
      result = openUntilNotInterrupted(folder, lastPart, flags | O_NOFOLLOW);
      if (result != -ELOOP)
        break;
    }
    length = targetToFollow(folder, mustBeFolder, followed);
    if (length <= 0) {
      result = length == 0 ? openUntilNotInterrupted(folder, lastPart, flags) : length;
      break;
    }
    chainPath[length] = 0;
  }
  releaseFolder(folder);
  return result;
}

// A write to a pipe whose reader has gone, or past the file-size limit,
// fails with its error then, instead of ending the process. The two
// signals are held back rather than ignored: one call holds both, and a
// held signal goes with the process at its end, as an ignored one would.
// Where the system will not hold them (a filter of the system calls), each
// is ignored instead, with a record that every processor's kernel reads
// alike: the handler first, then flags, a restorer where it has one, and
// the signals held while a handler runs, all of them zero.
void keepSignalsFromEndingTheRun() {
  const SignalSet held = signalBit(SIGPIPE) | signalBit(SIGXFSZ);
  if (holdSignals(&held) == 0)
    return;
  const uintptr_t ignoring[8] = {reinterpret_cast<uintptr_t>(SIG_IGN)};
  constexpr int ignored[] = {SIGPIPE, SIGXFSZ};
  for (const int signal : ignored)
    setSignalAction(signal, ignoring);
}

// A write that goes on after an interrupting signal.
WrittenPart writePart(int32_t handle, const uint8_t* place, int32_t count) {
  intptr_t put;
  do
    put = writeFile(handle, place, count);
  while (put == -EINTR);
  if (put < 0)
    return {0, systemErrorOf(errorOf(put))};
  return {static_cast<int32_t>(put), 0};
}

} // namespace

const char osDirectorySeparator = '/';

void osStartUp() {
  for (DescriptorKind& kind : keptKinds)
    kind = DescriptorKind::unknown;
  for (int fd = 0; fd <= 2; ++fd) {
    StandardDescriptor& standard = standardDescriptors[fd];
    standard = {};
    FileStatus info;
    const intptr_t looked = lookAt(fd, &info);
    if (looked == 0) {
      standard = {true, false, info.st_dev, info.st_ino, 0, false};
      keepKind(fd, kindOf(info));
    } else if (errorOf(looked) == EBADF) {
      standard = fillClosedDescriptor();
    }
  }
  keepSignalsFromEndingTheRun();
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
// A name whose last part is a link is opened by openThroughLinks.
int32_t osOpenFile(const char* name, bool forWriting) {
  const int flags = (forWriting ? O_WRONLY | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOCTTY | largeFile;
  intptr_t fd = openUntilNotInterrupted(AT_FDCWD, name, flags | O_NOFOLLOW);
  if (fd == -ELOOP)
    fd = openThroughLinks(name, flags, forWriting);
  if (fd < 0) {
    // The file may be there all the same, as one the user may not read or
    // with no descriptor left to open it, and standard output on it.
    FileStatus info;
    if (!forWriting && lookAtName(name, &info, 0) == 0)
      keepStandardOutputOff(info);
    return fail(openErrorOf(errorOf(fd), forWriting));
  }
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

int32_t osWriteFile(int32_t handle, const uint8_t* place, int32_t count) {
  if (handle == stdOutput && standardDescriptors[stdOutput].isWrittenNoMore)
    return fail(systemSharingViolation);
  const uint32_t failure = writeWhole(handle, place, count, writePart);
  if (failure != 0)
    return fail(failure);
  return count;
}

// The descriptor is released even when close fails, EINTR included, so it
// is never closed again.
bool osCloseHandle(int32_t handle) {
  keepKind(handle, DescriptorKind::unknown);
  const intptr_t closed = closeFile(handle);
  if (closed == 0)
    return true;
  fail(systemErrorOf(errorOf(closed)));
  return false;
}

bool osIsCharDevice(int32_t handle) {
  const DescriptorKind* kept = keptKindOf(handle);
  if (kept != nullptr && *kept != DescriptorKind::unknown)
    return *kept == DescriptorKind::characterDevice;
  FileStatus info;
  return lookAt(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

uint32_t osLastError() { return lastFailedCallCode; }

// A filter of the system calls or a tracer may refuse the exit, and the
// call returns; nothing of the run may go on then, so the process ends on
// the processor's trap.
void osExit(int status) {
  exitProcess(status);
  __builtin_trap();
}

} // namespace sign
