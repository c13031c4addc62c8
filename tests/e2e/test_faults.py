"""The real program when the operating system refuses or fails: each native
error of an open to its number, odd kinds of "sign.in" and "sign.out", and
standard output full, broken or a regular file. Each row runs in a fresh
directory and checks the exit status, standard output (addresses masked),
standard error and the exact bytes of "sign.out"."""

import contextlib
import dataclasses
import fcntl
import functools
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import unittest
from dataclasses import dataclass
from typing import Callable, Optional

from harness import (ALL_ANSWERS, BINARY, FIRST_TWO, NATIVE_LINUX, OLD, THIRD_FAILS, THREE, YES,
                     check_run, check_table, directory_named, message, needs_linux, require_tool,
                     run_injected, run_sign, still_link_to, symlink)
from processes import run_command

ROOT = os.geteuid() == 0
# The program copied into the run's directory, where a user other than
# root can run it and where it may be made the target of "sign.out".
COPY = "./sign"


def copy_of_the_program(directory):
    shutil.copy2(BINARY, os.path.join(directory, COPY))


def through_a_file(name):
    """name a symlink whose path runs through a regular file."""
    def prepare(directory):
        with open(os.path.join(directory, "plain"), "wb"):
            pass
        os.symlink("plain/" + name, os.path.join(directory, name))
    return prepare


def to_a_file_as_a_folder(name):
    """name a symlink to a regular file, with a slash after the file's name
    that makes it a folder's."""
    def prepare(directory):
        with open(os.path.join(directory, "plain"), "wb"):
            pass
        os.symlink("plain/", os.path.join(directory, name))
    return prepare


def unreadable(name):
    """name readable by no one, in a directory that any user may enter, with
    the program beside it."""
    def prepare(directory):
        os.chmod(directory, 0o755)
        os.chmod(os.path.join(directory, name), 0)
        copy_of_the_program(directory)
    return prepare


# As root the permission bits do not bind, so the run is made as nobody.
UNPRIVILEGED = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups") if ROOT else ()


def why_no_unprivileged_run() -> Optional[str]:
    if ROOT:
        require_tool("setpriv")
    # The root folder too: a program linked dynamically is loaded from it.
    path = os.path.realpath(tempfile.gettempdir())
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return f"{path} is closed to other users"
        if path == "/":
            return None
        path = os.path.dirname(path)


def immutable(name):
    """name made immutable (chattr +i) for the run, where the file system
    and the user allow it."""
    @contextlib.contextmanager
    def prepare(directory):
        path = os.path.join(directory, name)
        made = run_command(["chattr", "+i", path], capture_output=True, text=True)
        if made.returncode != 0:
            raise unittest.SkipTest("no immutable file here: " + made.stderr.strip())
        try:
            yield
        finally:
            run_command(["chattr", "-i", path], check=True)
    return prepare


def running_program_as(name):
    def prepare(directory):
        copy_of_the_program(directory)
        os.symlink(COPY, os.path.join(directory, name))
    return prepare


def socket_named(name):
    def prepare(directory):
        with socket.socket(socket.AF_UNIX) as bound:
            bound.bind(os.path.join(directory, name))
    return prepare


def locked(name):
    """Holds the file under an exclusive lock until the run is over."""
    def prepare(directory):
        held = open(os.path.join(directory, name), "rb")
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return held
    return prepare


# The run's directory with "sign.in" copied into a tmpfs mounted read-only
# in a mount namespace of the run's own, and the program run there.
READ_ONLY_TMPFS = (*(("unshare", "-m") if ROOT else ("unshare", "-r", "-m")), "sh", "-c",
                   "mkdir ro && mount -t tmpfs -o size=1m tmpfs ro && cp sign.in ro/ && "
                   'mount -o remount,ro ro && cd ro && exec "$@"', "sh")


@functools.lru_cache(maxsize=None)
def why_no_read_only_tmpfs() -> Optional[str]:
    with tempfile.TemporaryDirectory(prefix="sign-probe-") as directory:
        with open(os.path.join(directory, "sign.in"), "wb"):
            pass
        probe = run_command([*READ_ONLY_TMPFS, "true"], cwd=directory, capture_output=True,
                            text=True)
    if probe.returncode != 0:
        return "cannot mount a tmpfs in a mount namespace here: " + probe.stderr.strip()
    return None


def why_no_busy_program() -> Optional[str]:
    if not NATIVE_LINUX:
        return "the emulator reads the program as a file, so the kernel does not hold it busy"
    return None


def why_no_strace() -> Optional[str]:
    require_tool("strace")
    return None


def still_empty_directory(directory):
    path = os.path.join(directory, "sign.out")
    assert os.path.isdir(path) and os.listdir(path) == [], "sign.out directory was touched"


# What a "sign.out" that is a link to the program holds when the program's
# bytes are all still there.
THE_PROGRAM = b"(the program's own bytes)"


@dataclass
class CallFault:
    name: str  # the fault, and how it is brought about
    status: int  # the exit status and the message's number; 0: no failure
    sign_out: Optional[bytes] = None
    sign_in: Optional[bytes] = THREE
    old_sign_out: Optional[bytes] = None
    prepare: Optional[Callable] = None
    inspect: Optional[Callable] = None
    wrapper: tuple = ()
    binary: Optional[str] = None
    # The system calls made to fail under strace, in one run: for each, the
    # first call of its kind on "sign.in" or "sign.out" fails with a native
    # error or returns a value of its own ("retval=N"): (call, error or
    # value, file).
    inject: list = dataclasses.field(default_factory=list)
    # Why this machine cannot bring the error about, or None.
    unavailable: Callable[[], Optional[str]] = lambda: None


CALL_FAULTS = [
    CallFault("ENOENT: sign.in missing, an old sign.out keeps its bytes", 2, OLD, sign_in=None,
              old_sign_out=OLD),
    CallFault("ENOENT: sign.in a dangling symlink", 2, sign_in=None,
              prepare=symlink("sign.in", "nowhere")),
    CallFault("ENOENT: sign.out a symlink into a missing directory", 3,
              prepare=symlink("sign.out", "nowhere/sign.out"),
              inspect=still_link_to("nowhere/sign.out")),
    CallFault("ENOTDIR: sign.in a path through a regular file", 3, sign_in=None,
              prepare=through_a_file("sign.in")),
    # A link's target that ends in a slash, ".." or "." names a folder,
    # which a target found through the link must then be.
    CallFault("ENOTDIR: sign.in a symlink to a regular file named as a folder", 3, sign_in=None,
              prepare=to_a_file_as_a_folder("sign.in")),
    CallFault("EISDIR: sign.out a symlink to a name with a slash after it", 5,
              prepare=symlink("sign.out", "new/"), inspect=still_link_to("new/")),
    CallFault("EISDIR: sign.in a symlink to its folder's parent", 5, sign_in=None,
              prepare=symlink("sign.in", "..")),
    CallFault("EACCES: sign.in unreadable to the user", 5, prepare=unreadable("sign.in"),
              wrapper=UNPRIVILEGED, binary=COPY, unavailable=why_no_unprivileged_run),
    CallFault("EPERM: an old sign.out immutable, which keeps its bytes", 5, OLD,
              old_sign_out=OLD, prepare=immutable("sign.out")),
    CallFault("ETXTBSY: sign.out a symlink to the running program", 5, THE_PROGRAM,
              prepare=running_program_as("sign.out"), binary=COPY,
              unavailable=why_no_busy_program),
    CallFault("EISDIR: sign.out a directory", 5, prepare=directory_named("sign.out"),
              inspect=still_empty_directory),
    CallFault("EISDIR: sign.in a directory, found once it is open", 5, sign_in=None,
              prepare=directory_named("sign.in")),
    CallFault("EROFS: sign.out on a read-only file system", 150, wrapper=READ_ONLY_TMPFS,
              unavailable=why_no_read_only_tmpfs),
    CallFault("ENXIO: sign.in a socket", 151, sign_in=None, prepare=socket_named("sign.in")),
    CallFault("ELOOP: sign.in a symlink to itself", 162, sign_in=None,
              prepare=symlink("sign.in", "sign.in")),
    CallFault("EMFILE: no descriptor left for sign.out", 4,
              wrapper=("sh", "-c", 'ulimit -n 4 && exec "$@"', "sh")),
    CallFault("sign.in held under a lock", 5, prepare=locked("sign.in")),
    CallFault("an old sign.out held under a lock, which keeps its bytes", 5, OLD,
              old_sign_out=OLD, prepare=locked("sign.out")),
    CallFault("ENFILE on sign.in", 4, inject=[("openat", "ENFILE", "sign.in")],
              unavailable=why_no_strace),
    CallFault("EBUSY on sign.out", 5, inject=[("openat", "EBUSY", "sign.out")],
              unavailable=why_no_strace),
    CallFault("EEXIST on sign.out", 5, inject=[("openat", "EEXIST", "sign.out")],
              unavailable=why_no_strace),
    CallFault("ENODEV on sign.in", 151, inject=[("openat", "ENODEV", "sign.in")],
              unavailable=why_no_strace),
    CallFault("ENOMEDIUM on sign.out", 152, inject=[("openat", "ENOMEDIUM", "sign.out")],
              unavailable=why_no_strace),
    CallFault("EIO on sign.in, one of the errors with no number of their own", 162,
              inject=[("openat", "EIO", "sign.in")], unavailable=why_no_strace),
    CallFault("EPIPE on sign.out, which only a read or write can mean", 162,
              inject=[("openat", "EPIPE", "sign.out")], unavailable=why_no_strace),
    CallFault("EINTR on sign.out: the open is made again", 0, ALL_ANSWERS,
              inject=[("openat", "EINTR", "sign.out")], unavailable=why_no_strace),
    # A read interrupted once gives EINTR, which the read at the end of the
    # file that follows must not take for its own.
    CallFault("EINTR on the first read of sign.in, then its end: the read is made again", 0,
              ALL_ANSWERS, sign_in=THREE[:-2], inject=[("read", "EINTR", "sign.in")],
              unavailable=why_no_strace),
    # The injected write writes nothing, so sign.out lacks the 3 bytes it
    # reports, and holds the rest from the 4th byte on.
    CallFault("a write of sign.out that takes 3 bytes: the rest follows them", 0,
              ALL_ANSWERS[3:], inject=[("write", "retval=3", "sign.out")],
              unavailable=why_no_strace),
    CallFault("a write of sign.out that takes no byte: a failed write", 101, b"",
              inject=[("write", "retval=0", "sign.out")], unavailable=why_no_strace),
    # The EINTR an interrupted read gave belongs to that read: the write
    # that takes no byte later is a failed one, not made again.
    CallFault("EINTR on a read of sign.in, then a write of sign.out that takes no byte: "
              "still a failed write", 101, b"",
              inject=[("read", "EINTR", "sign.in"), ("write", "retval=0", "sign.out")],
              unavailable=why_no_strace),
]

# How the program's standard output is set up for a row.
PIPE = "pipe"
BROKEN_PIPE = "broken pipe"
DEV_FULL = "/dev/full"
REGULAR_FILE = "regular file"


@contextlib.contextmanager
def fifo_with_one_line(directory):
    """A FIFO as "sign.in" whose writer writes one line and closes."""
    path = os.path.join(directory, "sign.in")
    os.mkfifo(path)

    def write_one_line():
        with open(path, "wb") as writer:
            writer.write(b"187\n")

    writer = threading.Thread(target=write_one_line, daemon=True)
    writer.start()
    yield
    writer.join(10)


@dataclass
class Row:
    name: str
    status: int
    stdout: bytes  # masked
    sign_out: Optional[bytes]  # None: no regular "sign.out" afterwards
    sign_in: Optional[bytes] = THREE
    prepare: Optional[Callable] = None
    inspect: Optional[Callable] = None
    standard_output: str = PIPE


ROWS = [
    Row("sign.in a FIFO whose writer writes one line", 201, message(201, 2),
        YES, sign_in=None, prepare=fifo_with_one_line),
    Row("sign.out a symlink to /dev/full", 101, message(101, 2), None,
        prepare=symlink("sign.out", "/dev/full"), inspect=still_link_to("/dev/full")),
    Row("sign.out a symlink to /dev/null", 0, b"", None,
        prepare=symlink("sign.out", "/dev/null"), inspect=still_link_to("/dev/null")),

    Row("standard output a pipe whose reader has gone", 201, b"", FIRST_TWO,
        sign_in=THIRD_FAILS, standard_output=BROKEN_PIPE),
    Row("standard output /dev/full", 201, b"", FIRST_TWO,
        sign_in=THIRD_FAILS, standard_output=DEV_FULL),
    Row("standard output a regular file", 201, message(201, 2), FIRST_TWO,
        sign_in=THIRD_FAILS, standard_output=REGULAR_FILE),
    Row("standard output a regular file, no failure", 0, b"", ALL_ANSWERS,
        standard_output=REGULAR_FILE),
]


def run_row(row: Row):
    """Runs one row; what reached standard output stands as the run's."""
    with contextlib.ExitStack() as held:
        stdout = subprocess.PIPE
        output_file = None
        if row.standard_output == BROKEN_PIPE:
            reader, writer = os.pipe()
            os.close(reader)
            held.callback(os.close, writer)
            stdout = writer
        elif row.standard_output == DEV_FULL:
            stdout = held.enter_context(open("/dev/full", "wb"))
        elif row.standard_output == REGULAR_FILE:
            output_file = held.enter_context(tempfile.TemporaryFile())
            stdout = output_file
        run = run_sign(row.sign_in, prepare=row.prepare, stdout=stdout, inspect=row.inspect)
        if output_file is not None:
            output_file.seek(0)
            run = dataclasses.replace(run, stdout=output_file.read())
        return run


# The Windows build's own errors are those of test_windows.
@needs_linux("the errors of Linux's opens, devices, sockets, FIFOs and descriptors")
class FaultMatrix(unittest.TestCase):
    def test_faults_of_a_system_call(self):
        with open(BINARY, "rb") as f:
            program = f.read()

        def check(row: CallFault):
            reason = row.unavailable()
            if reason is not None:
                self.skipTest(reason)
            arguments = dict(old_sign_out=row.old_sign_out, prepare=row.prepare,
                             inspect=row.inspect, binary=row.binary)
            if row.inject:
                run = run_injected(row.inject, row.sign_in, **arguments)
            else:
                run = run_sign(row.sign_in, wrapper=row.wrapper, **arguments)
            if run.sign_out == program:
                run = dataclasses.replace(run, sign_out=THE_PROGRAM)
            check_run(self, run, row.status, row.sign_out,
                      message(row.status, 1) if row.status else b"")

        check_table(self, [(row.name, row) for row in CALL_FAULTS], check)

    def test_rows(self):
        check_table(self, [(row.name, row) for row in ROWS], lambda row: check_run(
            self, run_row(row), row.status, row.sign_out, row.stdout))


if __name__ == "__main__":
    unittest.main()
