"""The real program where its surroundings work against it: a file-size
limit, a full file system, closed standard descriptors with and without
/dev/null, standard output on one of its own files or pipes, a console
that blocks the failure message, and directories that are not there. Each
case checks the exit status, "sign.out" byte for byte and what reached the
console."""

import collections
import functools
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from harness import (ALL_ANSWERS, BINARY, EMULATOR, FILE_IN_MEMORY, FIRST_TWO, LOOK_CALL, OLD,
                     OPENAT_NUMBER, SANITIZED, STRACE, THIRD_FAILS, THREE, YES, addresses,
                     check_run, check_table, file_bytes, mask, message, needs_call_names,
                     needs_linux, needs_native_linux, needs_tool, require_tool, run_injected,
                     run_sign, symlink)
from processes import run_command, started, wait_for_end


def shell(script):
    """A wrapper that runs the program as the last command of a shell
    script, as "$@"."""
    return ("sh", "-c", script, "sh")


def file_size_limit(limit):
    """A wrapper that runs the program under a file-size limit in bytes,
    with the limit's signal as a shell leaves it (Python ignores it)."""
    return (sys.executable, "-c",
            "import os, resource, signal, sys\n"
            f"resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))\n"
            "signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n"
            "os.execvp(sys.argv[1], sys.argv[1:])")


@functools.lru_cache(maxsize=None)
def can_mount_tmpfs():
    """Whether a private mount namespace can mount a tmpfs, over /dev too."""
    if shutil.which("unshare") is None:
        return False
    probe = run_command(["unshare", "-m", "sh", "-c", "mount -t tmpfs none /dev"],
                        capture_output=True, timeout=20)
    return probe.returncode == 0


def has_pty():
    try:
        master, slave = pty.openpty()
    except OSError:
        return False
    os.close(master)
    os.close(slave)
    return True


def wait_for(condition, seconds=10):
    """Polls until condition() holds or the time is up; returns the last
    answer."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


# The run in a tmpfs of one page, which "sign.in" fills, mounted in a mount
# namespace of its own; "sign.out" is copied out for the harness to read.
FULL_TMPFS = ("unshare", "-m", *shell(
    "mkdir full && mount -t tmpfs -o size=4k tmpfs full && cp sign.in full/ && cd full && "
    '"$@"; status=$?; cp sign.out ..; exit $status'))

# The third line fails; the two answers in front of it take ten bytes.
THIRD_LINE_EMPTY = b"187\n100011\n\n"
TWO_ANSWERS = YES + YES


@needs_linux("a file-size limit or a full file system of Linux refuses the writes")
class NoRoomForTheAnswers(unittest.TestCase):
    """A write beyond the file-size limit or onto a full file system is an
    ordinary failed write: whatever the system accepted stays. The answers
    to the lines before a failure are written out as the run ends, and when
    they cannot all be, the message names that write, 101, at the failure's
    own addresses, while the status stays the failure's number."""

    def test_limits_and_a_full_file_system(self):
        # (name, sign.in, wrapper, status, sign.out, masked stdout)
        rows = [
            ("a limit of no bytes", THREE, file_size_limit(0), 101, b"", message(101, 1)),
            ("a limit of one byte", THREE, file_size_limit(1), 101, ALL_ANSWERS[:1],
             message(101, 1)),
            ("a failure on line 3, a limit of no bytes", THIRD_LINE_EMPTY, file_size_limit(0),
             201, b"", message(101, 2)),
            ("a failure on line 3, a limit of 4 bytes", THIRD_LINE_EMPTY, file_size_limit(4),
             201, TWO_ANSWERS[:4], message(101, 2)),
            ("a failure on line 3, a limit of 9 bytes", THIRD_LINE_EMPTY, file_size_limit(9),
             201, TWO_ANSWERS[:9], message(101, 2)),
            ("a failure on line 3, a limit the answers fit", THIRD_LINE_EMPTY,
             file_size_limit(10), 201, TWO_ANSWERS, message(201, 2)),
            ("a failure on line 3, a full tmpfs", THIRD_LINE_EMPTY, FULL_TMPFS, 201, b"",
             message(101, 2)),
        ]
        failure = run_sign(THIRD_LINE_EMPTY)

        def check(sign_in, wrapper, *expected):
            if wrapper is FULL_TMPFS and not can_mount_tmpfs():
                self.skipTest("needs a private mount namespace with a tmpfs")
            run = run_sign(sign_in, wrapper=wrapper)
            check_run(self, run, *expected)
            if sign_in == THIRD_LINE_EMPTY:
                self.assertEqual(addresses(run.stdout), addresses(failure.stdout))

        check_table(self, rows, check)

    def test_limit_reached_by_the_message(self):
        # Standard output appends to a file of 500 bytes under a limit of
        # 512, so the message is cut after 12 of its bytes; the status stays
        # the run's own and the answers are all there.
        with tempfile.TemporaryDirectory(prefix="sign-output-") as place:
            path = os.path.join(place, "output")
            with open(path, "wb") as output:
                output.write(b"-" * 500)
            with open(path, "ab") as output:
                run = run_sign(THIRD_FAILS, stdout=output, wrapper=file_size_limit(512))
            written = file_bytes(path)
        check_run(self, run, 201, FIRST_TWO)
        self.assertEqual(written[:500], b"-" * 500)
        self.assertEqual(mask(written[500:]), message(201, 2)[:12])


def small_stack(limit, environment_size):
    """A wrapper that runs the program under a stack limit of `limit` bytes
    with an environment of one variable, environment_size bytes long, which
    takes its room on the stack before the program's first instruction.
    Only the program runs under the limit: prlimit sets it and starts it."""
    return (require_tool("env"), "-i", "FILLER=" + "x" * environment_size,
            require_tool("prlimit"), f"--stack={limit}")


@needs_native_linux("the kernel lays out the program's stack under its limit")
@unittest.skipIf(SANITIZED, "the sanitizers' run-time needs far more stack than the program")
class SmallStack(unittest.TestCase):
    """Under the smallest stack limits, with a large environment, a run
    either does its whole work or ends before it empties "sign.out": an old
    "sign.out" is replaced by the run's answers or keeps every byte, and a
    run that keeps it does not end with 0. Where the stack starts within
    its first page differs from run to run, so each limit is tried many
    times."""

    RUNS = 50

    def test_an_old_sign_out_is_replaced_or_kept(self):
        # (name, stack limit, environment size, sign.in, status, sign.out,
        # masked stdout of the whole run)
        inputs = [("three answers", THREE, 0, ALL_ANSWERS, b""),
                  ("a failure on line 3", THIRD_FAILS, 201, FIRST_TWO, message(201, 2))]
        # An environment that does not fit well within the limit fails the
        # program's exec, which prlimit reports on standard error.
        rows = [(f"{name}, a stack of {limit} bytes, an environment of {size}", limit, size,
                 *run)
                for name, *run in inputs
                for limit in (4096, 8192, 12288, 16384, 20480)
                for size in (0, 1800, 4096, 8192) if size < limit - 1024]

        def check(limit, size, sign_in, *whole_run):
            # What each run that did neither left: (status, sign.out, masked
            # stdout, stderr), with how many runs left it.
            lost = collections.Counter()
            for _ in range(self.RUNS):
                run = run_sign(sign_in, OLD, wrapper=small_stack(limit, size))
                left = (run.status, run.sign_out, mask(run.stdout), run.stderr)
                kept = run.status != 0 and run.sign_out == OLD and run.stderr == b""
                if left != (*whole_run, b"") and not kept:
                    lost[left] += 1
            self.assertEqual(dict(lost), {}, f"of {self.RUNS} runs, these many neither did "
                             "the whole run nor kept the old sign.out")

        check_table(self, rows, check)


NOBODY = 65534
IN_A_ROOT_NOBODY_CAN_READ = "in a root directory nobody can read"


def in_a_root_nobody_can_read():
    """What run_injected needs to run the program as nobody, chrooted into
    the run's directory, which nobody may enter and write but not read: a
    copy of the program there, and chroot between strace and the program."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root to chroot and run as nobody")
    if SANITIZED:
        raise unittest.SkipTest("the sanitizer build is linked dynamically, and a root "
                                "directory of the run's own holds no libraries")

    def prepare(directory):
        shutil.copy2(BINARY, os.path.join(directory, "sign"))
        os.chmod(os.path.join(directory, "sign.in"), 0o644)
        os.chmod(directory, 0o733)
    return dict(prepare=prepare, binary="/sign",
                inside=(require_tool("chroot"), f"--userspec={NOBODY}:{NOBODY}", "."))


# A /dev of the run's own, in a mount namespace, that has the links to the
# standard descriptors and no null device.
WITHOUT_DEV_NULL = ("mount -t tmpfs none /dev && ln -s /proc/self/fd/0 /dev/stdin && "
                    "ln -s /proc/self/fd/1 /dev/stdout && ln -s /proc/self/fd/2 /dev/stderr && ")


@needs_linux("the standard descriptors of a Linux process are closed")
class ClosedStandardDescriptors(unittest.TestCase):
    """A standard descriptor that is closed is taken at start-up by a file
    of the program's own, with or without /dev/null, or by the root
    directory where no such file can be had, closed on exec either way and
    the root directory only named: "sign.in" and "sign.out" never get
    descriptor 0, 1 or 2, the message to a closed standard output is lost,
    and a link to /dev/stdin, /dev/stdout or /dev/stderr that would reach a
    closed one fails to open with 5."""

    # (name, link made for the run: (name, target), closing, sign.in, status,
    # sign.out, masked stdout)
    ROWS = [
        ("standard output closed", None, ">&-", THIRD_FAILS, 201, FIRST_TWO, b""),
        ("standard input and output closed", None, "<&- >&-", THIRD_FAILS, 201, FIRST_TWO, b""),
        ("all three closed", None, "<&- >&- 2>&-", THIRD_FAILS, 201, FIRST_TWO, b""),
        ("sign.out a link to /dev/stdout, standard output closed", ("sign.out", "/dev/stdout"),
         ">&-", THREE, 5, None, b""),
        ("sign.out a link to /dev/stderr, standard error closed", ("sign.out", "/dev/stderr"),
         "2>&-", THREE, 5, None, message(5, 1)),
        ("sign.in a link to /dev/stdin, standard input closed", ("sign.in", "/dev/stdin"),
         "<&-", None, 5, None, message(5, 1)),
    ]

    def check_rows(self, setting_up, rows=None):
        """Checks rows of ROWS's shape with, in front of the link, the system
        calls made to fail in the run; by default ROWS with none. In place of
        a link, IN_A_ROOT_NOBODY_CAN_READ makes the run under strace as
        nobody in a root directory of its own that nobody can read."""
        def check(injections, link, closing, sign_in, *expected):
            jail = {}
            if link is IN_A_ROOT_NOBODY_CAN_READ:
                jail, link = in_a_root_nobody_can_read(), None
            # The link lasts only for the run, so that the harness does not
            # follow it into a descriptor of its own.
            made, removed = ("ln -s %s %s && " % (link[1], link[0]), "rm %s; " % link[0]) \
                if link else ("", "")
            script = f'{setting_up}{made}"$@" {closing}; status=$?; {removed}exit $status'
            wrapper = shell(script)
            if setting_up:
                wrapper = ("unshare", "-m", *wrapper)
            if injections:
                run = run_injected(injections, sign_in, wrapper=wrapper, **jail)
            else:
                run = run_sign(sign_in, wrapper=wrapper)
            check_run(self, run, *expected)

        check_table(self, rows or [(name, [], *row) for name, *row in self.ROWS], check)

    def test_with_dev_null(self):
        self.check_rows("")

    @needs_tool("unshare")
    @unittest.skipUnless(can_mount_tmpfs(), "needs a private mount namespace with a tmpfs")
    def test_without_dev_null(self):
        self.check_rows(WITHOUT_DEV_NULL)

    @needs_native_linux("strace makes a Linux system call of the program fail")
    @needs_tool("strace")
    @needs_call_names()
    def test_without_a_file_in_memory(self):
        # memfd_create refused, as a seccomp filter (EPERM), a kernel older
        # than 3.17 (ENOSYS) or a full descriptor table (EMFILE) refuse it:
        # the root directory takes the descriptor, and a good run stays good.
        # The links to the descriptors are refused all the same, and only
        # when the root directory cannot be had either does the run end, at
        # the driver's first check, before "sign.in" is opened.
        refused = [("memfd_create", error, None) for error in ("EPERM", "ENOSYS", "EMFILE")]
        rows = [(f"{memfd[1]}, standard {name} closed", [memfd], None, closing, THREE, 0,
                 ALL_ANSWERS, b"")
                for memfd in refused
                for name, closing in (("input", "<&-"), ("output", ">&-"), ("error", "2>&-"))]
        rows += [(f"EPERM, {name}", refused[:1], *rest) for name, *rest in self.ROWS]
        rows.append(("EMFILE, and EMFILE for the root directory too",
                     [refused[2], ("openat", "EMFILE", "/")], None, "<&-", THREE, 4, None,
                     message(4, 1)))
        # The root directory only named, which needs no right to read it.
        rows.append(("EPERM, standard input closed, a root directory nobody can read",
                     refused[:1], IN_A_ROOT_NOBODY_CAN_READ, "<&-", THREE, 0, ALL_ANSWERS, b""))
        # A file in memory whose look fails is no filler, and the run ends
        # with the reason, as when none can be had.
        rows.append(("the look at the file in memory on standard input fails",
                     [(LOOK_CALL, "EIO", FILE_IN_MEMORY)], None, "<&-", THREE, 162, None,
                     message(162, 1)))
        self.check_rows("", rows)

    @needs_native_linux("the program's own descriptors are read from /proc")
    @needs_tool("strace")
    @unittest.skipUnless(os.path.exists("/proc/self/syscall"), "needs /proc/PID/syscall")
    def test_what_fills_a_descriptor_is_closed_on_exec(self):
        # A program started by a process that ran the program's layer would
        # otherwise get the filler in place of a closed descriptor of its
        # own. The descriptors are read while the run waits in the open of
        # a FIFO "sign.in", and the run then answers what the FIFO brings.
        # The root directory is only named, so read access to it is not
        # needed.
        refused = (STRACE, "-qq", "-o", os.devnull, "-e", "trace=memfd_create",
                   "-e", "inject=memfd_create:error=EPERM")
        in_memory = ("a file in memory", "O_RDWR|O_CLOEXEC")
        root = ("/", "O_PATH|O_CLOEXEC")
        rows = [(f"{filler}, standard {name} closed", tracer, fd, closing, found)
                for filler, tracer, found in (("a file in memory", (), in_memory),
                                              ("memfd_create refused", refused, root))
                for fd, name, closing in ((0, "input", "<&-"), (1, "output", ">&-"),
                                          (2, "error", "2>&-"))]

        def check(tracer, fd, closing, found):
            with tempfile.TemporaryDirectory(prefix="sign-") as directory:
                fifo = os.path.join(directory, "sign.in")
                os.mkfifo(fifo)
                with started(["sh", "-c", f'"$@" {closing}', "sh", *tracer, BINARY],
                             cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE) as program:
                    self.assertTrue(wait_for(lambda: waiting_in_open(directory) is not None),
                                    "the program never waited in the open of sign.in")
                    filler = filled_descriptor(waiting_in_open(directory), fd)
                    with open(fifo, "wb") as writer:
                        writer.write(THREE)
                    output, errors = wait_for_end(program, 20)
                sign_out = file_bytes(os.path.join(directory, "sign.out"))
            self.assertEqual((filler, program.returncode, output, errors, sign_out),
                             (found, 0, b"", b"", ALL_ANSWERS))

        check_table(self, rows, check)


def waiting_in_open(directory):
    """The process that waits in the open of "sign.in" in directory, its
    working directory; None when there is none yet."""
    place = os.path.realpath(directory)
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink(f"/proc/{entry}/cwd") == place \
                    and blocked_opening(int(entry), b"sign.in"):
                return int(entry)
        except OSError:
            continue
    return None


def filled_descriptor(pid, fd):
    """What descriptor fd of the process is, as its /proc entries tell: the
    file it names ("a file in memory" for one memfd_create made) and how it
    is open: its access mode or O_PATH, and O_CLOEXEC when it is set."""
    target = os.readlink(f"/proc/{pid}/fd/{fd}")
    with open(f"/proc/{pid}/fdinfo/{fd}") as f:
        fields = dict(line.split(":", 1) for line in f.read().splitlines())
    flags = int(fields["flags"].strip(), 8)
    access = {os.O_RDONLY: "O_RDONLY", os.O_WRONLY: "O_WRONLY", os.O_RDWR: "O_RDWR"}
    opened = ["O_PATH" if flags & os.O_PATH else access[flags & os.O_ACCMODE]]
    if flags & os.O_CLOEXEC:
        opened.append("O_CLOEXEC")
    return ("a file in memory" if target.startswith("/memfd:") else target, "|".join(opened))


def link_to(target):
    return ("a link to", target)


def left_behind(path):
    """What a run left at path: a link as its target, a file as its bytes
    with their addresses masked, nothing as None."""
    if os.path.islink(path):
        return link_to(os.readlink(path))
    found = file_bytes(path)
    return None if found is None else mask(found)


def holding(name, content):
    def prepare(directory):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    return prepare


def link_in_place(name, target):
    def prepare(directory):
        os.remove(os.path.join(directory, name))
        os.symlink(target, os.path.join(directory, name))
    return prepare


# Longer than the message, with lines after the third that are never read.
SIGN_IN = THIRD_FAILS + OLD


# Windows refuses the file of standard output by its share modes, and Wine
# keeps none for a file that a Linux process opened.
@needs_linux("the file of standard output is known by its device and inode")
class SharedWithStandardOutput(unittest.TestCase):
    """A regular file that standard output or standard error is open on,
    to write or only to read, is held elsewhere: opening it fails with 5
    before anything is emptied, and so does opening their pipe as
    "sign.in", where the program would wait for its own writes. The message
    goes where the caller's redirection sends it, but for standard output
    on "sign.in" itself, where it goes nowhere. The file of standard
    input, which the program never reads, and a device are shared."""

    def test_standard_output_or_error_on_a_file_of_the_run(self):
        # (name, redirection, prepare, then what the run leaves: status,
        # standard output (masked), sign.out, sign.in)
        rows = [
            # The shell has emptied "sign.out"; the message is all it holds.
            ("sign > sign.out", "> sign.out", holding("sign.out", OLD), 5, b"", message(5, 1),
             SIGN_IN),
            ("sign >> sign.out", ">> sign.out", holding("sign.out", OLD), 5, b"",
             OLD + message(5, 1), SIGN_IN),
            ("sign 2>> sign.out", "2>> sign.out", holding("sign.out", OLD), 5, message(5, 1), OLD,
             SIGN_IN),
            # Nor does the message land in the file to be read.
            ("sign >> sign.in", ">> sign.in", None, 5, b"", None, SIGN_IN),
            ("sign 1<> sign.in", "1<> sign.in", None, 5, b"", None, SIGN_IN),
            # Open only to read, they are held all the same, and the message
            # to a standard output open so is lost.
            ("sign 2< sign.in", "2< sign.in", None, 5, message(5, 1), None, SIGN_IN),
            ("sign < sign.in 2>&0", "< sign.in 2>&0", None, 5, message(5, 1), None, SIGN_IN),
            ("sign 1< sign.out", "1< sign.out", holding("sign.out", OLD), 5, b"", OLD, SIGN_IN),
            ("sign < sign.in", "< sign.in", None, 201, message(201, 2), FIRST_TWO, SIGN_IN),
            ("sign < sign.out", "< sign.out", holding("sign.out", OLD), 201, message(201, 2),
             FIRST_TWO, SIGN_IN),
            ("sign > /dev/null, sign.out a link to /dev/null", "> /dev/null",
             symlink("sign.out", "/dev/null"), 201, b"", link_to("/dev/null"), SIGN_IN),
            ("sign.in a link to /dev/stdout, standard output a pipe", "",
             link_in_place("sign.in", "/dev/stdout"), 5, message(5, 1), None,
             link_to("/dev/stdout")),
            ("sign.in a link to /dev/stderr, standard error the pipe of standard output",
             "2>&1", link_in_place("sign.in", "/dev/stderr"), 5, message(5, 1), None,
             link_to("/dev/stderr")),
        ]

        def check(redirection, prepare, status, *left):
            found = {}

            def inspect(directory):
                for name in ("sign.out", "sign.in"):
                    found[name] = left_behind(os.path.join(directory, name))

            # A program that reads its own output would wait for ever.
            run = run_sign(SIGN_IN, prepare=prepare, inspect=inspect, timeout=10,
                           wrapper=shell(f'exec "$@" {redirection}'))
            self.assertEqual((run.status, mask(run.stdout), run.stderr, found["sign.out"],
                              found["sign.in"]), (status, left[0], b"", *left[1:]))

        check_table(self, rows, check)

    @needs_native_linux("an emulator needs descriptors of its own beside the program's three")
    @unittest.skipIf(SANITIZED, "the sanitizers' run-time is loaded through descriptors of its own")
    def test_standard_output_on_a_sign_in_that_cannot_be_opened(self):
        # With no descriptor left, the open of "sign.in" fails with 4; the
        # message does not land in it either.
        found = {}

        def inspect(directory):
            found["sign.in"] = left_behind(os.path.join(directory, "sign.in"))
        run = run_sign(SIGN_IN, inspect=inspect,
                       wrapper=shell('exec >> sign.in && ulimit -n 3 && exec "$@"'))
        check_run(self, run, 4, None)
        self.assertEqual(found["sign.in"], SIGN_IN)

    def test_the_same_inode_number_on_another_file_system(self):
        # Standard error is open, to read, on a file of the root file system
        # whose inode number is that of "sign.in", a file in /dev/shm: the
        # device tells them apart, and "sign.in" is read and answered.
        shm = "/dev/shm"
        root = os.stat("/").st_dev
        if not os.path.isdir(shm) or os.stat(shm).st_dev == root:
            self.skipTest("needs /dev/shm on a file system of its own")
        with tempfile.TemporaryDirectory(dir=shm, prefix="sign-inode-") as place:
            # Each new file of a tmpfs takes the next inode number; one of a
            # run of them is likely to be an inode number of the root's too.
            made = {}
            for i in range(64):
                path = os.path.join(place, f"sign.in.{i}")
                with open(path, "wb") as f:
                    f.write(THREE)
                made[os.stat(path).st_ino] = path
            other = a_file_with_one_of(made, root)
            if other is None:
                self.skipTest("no file of the root file system has the inode number of a new "
                              "file in " + shm)
            run = run_sign(None, prepare=symlink("sign.in", made[os.stat(other).st_ino]),
                           wrapper=shell(f'exec "$@" 2< "{other}"'))
        check_run(self, run, 0, ALL_ANSWERS)


def a_file_with_one_of(inodes, device):
    """A readable regular file on the device whose inode number is one of
    inodes, or None when there is none."""
    folders = ["/"]
    while folders:
        try:
            entries = list(os.scandir(folders.pop()))
        except OSError:
            continue
        for entry in entries:
            try:
                if entry.is_dir(follow_symlinks=False):
                    if entry.stat(follow_symlinks=False).st_dev == device:
                        folders.append(entry.path)
                elif entry.inode() in inodes and entry.is_file(follow_symlinks=False) \
                        and entry.stat(follow_symlinks=False).st_dev == device \
                        and os.access(entry.path, os.R_OK) and '"' not in entry.path:
                    return entry.path
            except OSError:
                continue
    return None


@needs_linux("a Linux pseudo-terminal holds up the program's writes")
@unittest.skipUnless(has_pty(), "needs a pseudo-terminal")
class BlockedConsole(unittest.TestCase):
    """Standard output a terminal whose output is stopped, as by Ctrl-S: the
    failure message's write blocks, and the answers must be in "sign.out"
    by then, since a user who gives up ends the run there."""

    def test_answers_reach_sign_out_before_the_message_blocks(self):
        master, slave = pty.openpty()
        termios.tcflow(slave, termios.TCOOFF)
        with tempfile.TemporaryDirectory(prefix="sign-") as directory:
            with open(os.path.join(directory, "sign.in"), "wb") as f:
                f.write(THIRD_FAILS)
            sign_out = os.path.join(directory, "sign.out")
            with started([*EMULATOR, BINARY], cwd=directory, stdin=subprocess.DEVNULL,
                         stdout=slave, stderr=subprocess.PIPE) as program:
                os.close(slave)
                try:
                    wait_for(lambda: file_bytes(sign_out) == FIRST_TWO)
                    self.assertEqual(file_bytes(sign_out), FIRST_TWO)
                    time.sleep(0.2)
                    self.assertIsNone(program.poll(), "the message's write did not block")
                    self.assertEqual(select.select([master], [], [], 0)[0], [])
                finally:
                    program.send_signal(signal.SIGTERM)
                    _, errors = wait_for_end(program, 20)
                    os.close(master)
            self.assertEqual(program.returncode, -signal.SIGTERM)
            self.assertEqual(errors, b"")
            self.assertEqual(file_bytes(sign_out), FIRST_TWO)


def blocked_opening(pid, name):
    """Whether the process sleeps in openat of the name, as read from its
    /proc entries."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        if call[0] != OPENAT_NUMBER or state != "S":
            return False
        with open(f"/proc/{pid}/mem", "rb") as memory:
            memory.seek(int(call[2], 16))
            return memory.read(len(name) + 1) == name + b"\0"
    except (OSError, IndexError, ValueError):
        return False


@needs_linux("symbolic links and a deleted working directory of Linux")
class MissingDirectory(unittest.TestCase):
    """The working directory removed: before the run no "sign.in" can be
    found there (2), and once "sign.in" is open the directory of "sign.out"
    is missing (3)."""

    def test_deleted_working_directory(self):
        # "sign.in" is opened first, and in a deleted directory no file can
        # be found: the run ends with 2 before "sign.out" is tried.
        run = run_sign(THREE, wrapper=shell('mkdir gone && cd gone && rmdir ../gone && '
                                            'exec "$@"'))
        check_run(self, run, 2, None, message(2, 1))

    @unittest.skipUnless(os.path.exists("/proc/self/syscall"), "needs /proc/PID/syscall")
    @needs_call_names()
    def test_working_directory_deleted_after_sign_in_is_opened(self):
        # "sign.in" is a FIFO: the program waits in its open until a writer
        # comes. Meanwhile the directory goes, and the writer opens the FIFO
        # through a descriptor kept for it.
        with tempfile.TemporaryDirectory(prefix="sign-") as place:
            directory = os.path.join(place, "run")
            os.mkdir(directory)
            fifo = os.path.join(directory, "sign.in")
            os.mkfifo(fifo)
            kept = os.open(fifo, os.O_PATH)
            writer = None
            try:
                with started([*EMULATOR, BINARY], cwd=directory, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE) as program:
                    self.assertTrue(wait_for(lambda: blocked_opening(program.pid, b"sign.in")),
                                    "the program never waited in the open of sign.in")
                    os.unlink(fifo)
                    os.rmdir(directory)
                    writer = os.open(f"/proc/self/fd/{kept}", os.O_WRONLY)
                    output, errors = wait_for_end(program, 20)
            finally:
                for fd in (writer, kept):
                    if fd is not None:
                        os.close(fd)
            self.assertEqual((program.returncode, mask(output), errors),
                             (3, message(3, 1), b""))
            self.assertEqual(os.listdir(place), [])


if __name__ == "__main__":
    unittest.main()
