"""Runs the real program as a user would: a fresh directory per case, a
"sign.in" written byte by byte, then the exact bytes of everything it left.

This is also the one home of what the end-to-end tests share: the inputs and
answers they use again and again, the models of what a line must give, the
shapes a directory is given before a run, and the checks of what a run left.
How a process is started and waited for is processes.py's."""

import contextlib
import functools
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass
from typing import Optional

from processes import run_command

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.abspath(os.environ.get("SIGN_BINARY",
                                        os.path.join(HERE, "..", "..", "build", "sign")))
SANITIZED = os.environ.get("SIGN_SANITIZED", "0") == "1"
# A program built for another processor or system runs through an emulator
# (Wine, qemu-user): these words stand in front of it on every command line.
EMULATOR = shlex.split(os.environ.get("SIGN_EMULATOR", ""))
# "linux" or "windows": the system the program was built for.
TARGET_OS = os.environ.get("SIGN_TARGET_OS", "linux")
NATIVE_LINUX = TARGET_OS == "linux" and not EMULATOR
# A Linux program for another processor still makes Linux's system calls:
# qemu-user makes each for it on this machine's kernel.
LINUX = TARGET_OS == "linux"
# What CTest passes of the program's processor, from the build: the width
# of its pointers, 64 by default, and of its Linux system calls, the one
# that looks at a file (newfstatat, or fstatat64 where a 32-bit kernel has
# no newfstatat) and openat's number as /proc shows the call a process
# sleeps in, there where an emulator makes the program's calls this
# machine's; None where they are not given.
POINTER_BITS = int(os.environ.get("SIGN_POINTER_BITS", "64"))
LOOK_CALL = os.environ.get("SIGN_LOOK_CALL")
OPENAT_NUMBER = os.environ.get("SIGN_OPENAT_NUMBER")
# On a processor with 32-bit addresses a file past 2 GiB opens only with
# O_LARGEFILE.
OPEN_FLAGS_OF_THE_WORD_SIZE = {"O_LARGEFILE"} if POINTER_BITS == 32 else set()

if not os.access(BINARY, os.X_OK):
    # Said once and the run ends here: unittest would turn an exception into
    # a long failure for every test file.
    sys.stderr.write(f"no program at {BINARY}: build it first "
                     "(cmake --workflow --preset release) or set SIGN_BINARY\n")
    sys.stderr.flush()
    os._exit(2)

# Inputs and answers used throughout.
YES = b"YES\r\n"
NO = b"NO\r\n"
THREE = b"187\r\n1000\r\n170\r\n"
ALL_ANSWERS = YES + NO + YES
# A line of two characters ends the run on the third line.
THIRD_FAILS = b"187\r\n1000\r\n12\r\n"
FIRST_TWO = YES + NO
# Longer than three answers, so that a leftover tail of it would show.
OLD = b"old answers that must not survive a truncation\r\n" * 4


def digits(rng, count: int) -> bytes:
    """count random digits, the first not 0, so that no borrow runs off."""
    return bytes([rng.choice(b"123456789")] + [rng.choice(b"0123456789")
                                                for _ in range(count - 1)])


# The models of what a line gives. FAILS stands for a line that ends the
# run with 201.
FAILS = None
LONGEST_LINE = 1000
LF, CR, CTRL_Z = 10, 13, 26


def answer(line: bytes) -> bytes:
    """The oracle for a line of digits: Python's own remainder by 17."""
    return YES if int(line) % 17 == 0 else NO


def borrow_verdict(line: bytes):
    """The answer to a line of 3 to 1000 digits by the borrow rule, in whole
    numbers: each step turns the number 10*r + d into r - 5*d, written back
    with as many digits as r had. When r < 5*d the program's borrow finds
    only zeros in front of its two-digit window (r < 45 means every digit in
    front of the last two is 0) and the line FAILS. Three digits left are
    tested directly."""
    while len(line) >= 4:
        r, d = int(line[:-1]), line[-1] - 48
        if r < 5 * d:
            return FAILS
        line = b"%0*d" % (len(line) - 1, r - 5 * d)
    return answer(line)


def c_div(a: int, b: int):
    """Division that truncates towards zero, and its remainder."""
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    return q, a - q * b


def byte_verdict(line: bytes):
    """The answer to a line of any bytes, step by step as the rules of the
    reduction say, with a character's value its code minus 48; FAILS for a
    line too short, too long or whose borrow runs off the front."""
    if len(line) > LONGEST_LINE or len(line) < 3:
        return FAILS
    codes = list(line)
    n = len(codes)
    while n >= 4:
        dropped = 5 * (codes[n - 1] - 48)
        n -= 1
        window = 10 * (codes[n - 2] - 48) + (codes[n - 1] - 48)
        if window < dropped:
            window += 100
            i = n - 3  # the digit in front of the window
            while i >= 0 and codes[i] == ord("0"):
                codes[i] = ord("9")
                i -= 1
            if i < 0:
                return FAILS
            codes[i] = (codes[i] - 1) % 256
        window -= dropped
        tens, units = c_div(window, 10)
        codes[n - 2] = (tens + 48) % 256
        codes[n - 1] = (units + 48) % 256
    value = sum(weight * (codes[k] - 48) for weight, k in ((100, 0), (10, 1), (1, 2)))
    return YES if value % 17 == 0 else NO


def lines_of(data: bytes) -> list:
    """The three lines the program reads: a Ctrl-Z ends the input, a line
    ends at LF, CR LF or a lone CR, and past the end every line is empty."""
    end = data.find(bytes([CTRL_Z]))
    if end >= 0:
        data = data[:end]
    lines, pos = [], 0
    while len(lines) < 3:
        start = pos
        while pos < len(data) and data[pos] not in (LF, CR):
            pos += 1
        lines.append(data[start:pos])
        if pos < len(data):
            pos += 2 if data[pos] == CR and data[pos + 1:pos + 2] == b"\n" else 1
    return lines


def model(data: bytes):
    """What a run on this "sign.in" leaves: the exit status, "sign.out" and
    the masked standard output, in the order check_run takes them."""
    answers = b""
    for line in lines_of(data):
        line_answer = byte_verdict(line)
        if line_answer is FAILS:
            return 201, answers, message(201, 2)
        answers += line_answer
    return 0, answers, b""


# Shapes a directory is given before a run.
def directory_named(name: str):
    def prepare(directory):
        os.mkdir(os.path.join(directory, name))
    return prepare


def symlink(name: str, target: str):
    def prepare(directory):
        os.symlink(target, os.path.join(directory, name))
    return prepare


def still_link_to(target: str):
    """An inspect step: "sign.out" is still the symlink to target that
    prepare made, not replaced by a file of the run's own."""
    def inspect(directory):
        path = os.path.join(directory, "sign.out")
        found = os.readlink(path) if os.path.islink(path) else None
        assert found == target, f"sign.out was to stay a link to {target}, found {found!r}"
    return inspect


def file_bytes(path: str) -> Optional[bytes]:
    """The bytes of a regular file, or None when there is none at path."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


@dataclass
class Run:
    status: int  # exit status; negative for a signal
    sign_out: Optional[bytes]  # None when no regular "sign.out" is there
    stdout: bytes
    stderr: bytes
    directory: str


# 64-bit Wine now and then fails to start the program at all, before it
# reads or writes anything, and says so on standard output with a text the
# program never prints (docs/windows.md, "Where Wine differs from
# Windows"): such a run is started again, up to WINE_STARTS times in all.
WINE_STARTS = 3 if TARGET_OS == "windows" else 1
WINE_DID_NOT_START = b"Application could not be started"


def wine_did_not_start(done) -> bool:
    return done.returncode == 1 and (done.stdout or b"").startswith(WINE_DID_NOT_START)


def run_sign(sign_in: Optional[bytes], old_sign_out: Optional[bytes] = None,
             prepare=None, stdout=subprocess.PIPE, timeout=20,
             binary: Optional[str] = None, wrapper=(), inspect=None) -> Run:
    """Runs the program (the built one unless binary names another copy; a
    relative name is taken in the run's directory) in a new temporary
    directory.

    sign_in and old_sign_out are written as they stand (None: no file);
    prepare(directory) may shape the directory further before the run, and
    may return a context manager: what it holds (a lock, an attribute to
    undo) is held for the run and let go before the directory goes. wrapper
    is a command prefix the program runs under (a shell that closes
    descriptors, a tracer); inspect(directory) looks at what the run left."""
    with tempfile.TemporaryDirectory(prefix="sign-") as directory, \
            contextlib.ExitStack() as held:
        if sign_in is not None:
            with open(os.path.join(directory, "sign.in"), "wb") as f:
                f.write(sign_in)
        if old_sign_out is not None:
            with open(os.path.join(directory, "sign.out"), "wb") as f:
                f.write(old_sign_out)
        if prepare is not None:
            kept = prepare(directory)
            if kept is not None:
                held.enter_context(kept)
        for _ in range(WINE_STARTS):
            done = run_command([*wrapper, *EMULATOR, binary or BINARY], cwd=directory,
                               stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                               timeout=timeout)
            if not wine_did_not_start(done):
                break
        sign_out = file_bytes(os.path.join(directory, "sign.out"))
        if inspect is not None:
            inspect(directory)
        return Run(done.returncode, sign_out, done.stdout or b"", done.stderr, directory)


def run_many(sign_ins: list) -> list:
    """Runs the program once for each "sign.in", several at a time in worker
    processes; the runs come back in the order of their inputs."""
    with ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        return list(pool.map(run_sign, sign_ins, chunksize=20))


# The failure message and the checks of a run.
ADDRESS = re.compile(rb"\$[0-9A-F]{8}")


def mask(stdout: bytes) -> bytes:
    """The failure message with every address replaced by $XXXXXXXX."""
    return ADDRESS.sub(b"$XXXXXXXX", stdout)


def message(number: int, callers: int) -> bytes:
    """The masked failure message of a failed check with `callers` caller
    lines: 2 for a check inside the number test, 1 for one in the driver."""
    lines = [b"Runtime error %d at $XXXXXXXX" % number, b"  $XXXXXXXX"]
    lines += [b"  $XXXXXXXX"] * callers
    lines.append(b"")
    return b"".join(line + b"\r\n" for line in lines)


def addresses(stdout: bytes) -> list:
    """The addresses of a failure message, in order, as integers."""
    return [int(a[1:], 16) for a in ADDRESS.findall(stdout)]


def outcome(status: int, sign_out: Optional[bytes], stdout: bytes, stderr: bytes,
            first_repeated: Optional[bool]) -> dict:
    return {"status": status, "stdout (masked)": stdout, "stderr": stderr,
            "sign.out": sign_out, "first address repeated": first_repeated}


def printed_addresses(stdout: bytes) -> Optional[str]:
    """The addresses a failure message printed, as they stand and as an
    addr2line command; None when it printed none."""
    found = addresses(stdout)
    if not found:
        return None
    return "the message's addresses: %s\n  addr2line -f -C -e %s %s" % (
        " ".join("$%08X" % a for a in found), BINARY,
        " ".join("0x%X" % a for a in dict.fromkeys(found)))


def check_run(test, run: Run, status: int, sign_out: Optional[bytes], stdout: bytes = b""):
    """Asserts everything a run left as one record, so that every difference
    shows at once: the exit status, standard output with its addresses
    masked, an empty standard error, the bytes of "sign.out" (None: not
    there), and a failure message that repeats its first address. A
    failure shows the real addresses beside the masked ones."""
    found = addresses(run.stdout)
    repeated = found[0] == found[1] if len(found) >= 2 else None
    test.assertEqual(outcome(run.status, run.sign_out, mask(run.stdout), run.stderr, repeated),
                     outcome(status, sign_out, stdout, b"", True if stdout else None),
                     printed_addresses(run.stdout))


SHOWN_FAILURES = 5


def check_table(test, rows, check_row):
    """Checks every row of a table, (label, value...), with check_row(value...),
    each row a subtest under its label. Only the first few failing rows are
    reported in full and the rest are counted, so that one broken rule shows
    as a few cases and a number, not as thousands of them. A table whose
    every row was skipped skips its test as a whole."""
    failed = 0
    checked = 0
    skipped = []
    for label, *values in rows:
        try:
            check_row(*values)
            checked += 1
        except unittest.SkipTest as skip:
            skipped.append(skip)
            with test.subTest(label):
                raise skip
        except Exception as error:
            failed += 1
            if failed <= SHOWN_FAILURES:
                with test.subTest(label):
                    raise error
    if failed > SHOWN_FAILURES:
        test.fail("%d more rows failed; the first %d are reported above"
                  % (failed - SHOWN_FAILURES, SHOWN_FAILURES))
    if skipped and not checked and not failed:
        raise skipped[0]


# CI installs every tool the tests use, so there a missing one is a fault
# of the machine's set-up, not a reason to skip.
CI = os.environ.get("CI") == "true"


def cannot_run(reason: str):
    """Ends a test that cannot run for want of a tool: a failure in CI, a
    skip elsewhere."""
    if CI:
        raise AssertionError(reason + ", and CI must run this test")
    raise unittest.SkipTest(reason)


def require_tool(name: str) -> str:
    """The path of the tool `name`; without it the test ends by cannot_run."""
    path = shutil.which(name)
    if path is None:
        cannot_run("needs %s, which is not installed" % name)
    return path


def needs(what: str, available):
    """Decorates a test or a test class that needs `what`: when it is not
    available, the test ends by cannot_run."""
    def decorate(test):
        if available:
            return test
        reason = "needs %s, which is not installed" % what
        if isinstance(test, type):
            test.setUpClass = classmethod(lambda cls: cannot_run(reason))
            return test

        @functools.wraps(test)
        def missing(*args, **kwargs):
            cannot_run(reason)
        return missing
    return decorate


def needs_call_names():
    """Decorates a test that watches the program's Linux system calls, by
    name or by number, which it knows from CTest."""
    return unittest.skipUnless(LOOK_CALL and OPENAT_NUMBER, "needs SIGN_LOOK_CALL and"
                               " SIGN_OPENAT_NUMBER, which CTest passes from the build")


def needs_tool(name: str):
    """needs() for the command `name` on the PATH."""
    return needs(name, shutil.which(name))


def native_linux_only(reason: str) -> str:
    return "%s: only the program on native Linux shows this" % reason


def needs_native_linux(reason: str):
    """Decorates a test or a test class that only the program running
    natively on Linux can pass through: a program for another system, or one
    run through an emulator, skips it with the reason."""
    return unittest.skipUnless(NATIVE_LINUX, native_linux_only(reason))


def require_native_linux(reason: str):
    """needs_native_linux() within a test, for one row of a table."""
    if not NATIVE_LINUX:
        raise unittest.SkipTest(native_linux_only(reason))


def linux_only(reason: str) -> str:
    return "%s: only the program for Linux shows this" % reason


def needs_linux(reason: str):
    """Decorates a test or a test class that needs the program's own Linux
    system calls, natively or through qemu-user: a program for another
    system skips it with the reason."""
    return unittest.skipUnless(LINUX, linux_only(reason))


def require_linux(reason: str):
    """needs_linux() within a test, for one row of a table."""
    if not LINUX:
        raise unittest.SkipTest(linux_only(reason))


# The tools that look into a run. addr2line is the one for the program's
# executable format.
STRACE = shutil.which("strace")
ADDR2LINE_NAME = os.environ.get("SIGN_ADDR2LINE", "addr2line")
ADDR2LINE = shutil.which(ADDR2LINE_NAME)
CXXFILT = shutil.which("c++filt")


def needs_addr2line():
    """needs() for what frames() runs."""
    return needs(ADDR2LINE_NAME + " and c++filt", ADDR2LINE and CXXFILT)


# The program under strace, with one system call made to fail.
TRACED_CALL = re.compile(r"^(\w+)\((.*)\)\s+= (-?\d+)")
# The name nth_call_on gives the file in memory that memfd_create makes,
# which has no path.
FILE_IN_MEMORY = "(the file in memory)"


def nth_call_on(trace: list, call: str, name: str) -> int:
    """Which call of `call` in a trace (counted from 1, as strace's when=
    counts) is the first one on the file `name`: the open of it (for
    FILE_IN_MEMORY, memfd_create), or a call on the descriptor it returned."""
    files = {}
    count = 0
    for line in trace:
        found = TRACED_CALL.match(line)
        if found is None:
            continue
        syscall, arguments, result = found.groups()
        descriptor = arguments.split(",")[0]
        opened = re.match(r'AT_FDCWD, "([^"]*)"', arguments) if syscall == "openat" else None
        made = opened.group(1) if opened else None
        if syscall == "memfd_create":
            made = FILE_IN_MEMORY
        if syscall == call:
            count += 1
            if (made or files.get(descriptor)) == name:
                return count
        if made and int(result) >= 0:
            files[result] = made
        elif syscall == "close":
            files.pop(descriptor, None)
    raise AssertionError(f"no {call} on {name} in the trace:\n" + "\n".join(trace))


def run_injected(injections: list, sign_in: Optional[bytes] = THREE, wrapper=(), inside=(),
                 **run_arguments) -> Run:
    """Runs the program under strace with system calls made to fail. Each
    injection is (call, error, file): the first `call` (openat, read,
    write, close, ...) on the file `file` (FILE_IN_MEMORY: the file
    memfd_create makes) fails with the native error `error`, or, for an
    `error` of "retval=N", returns N without being made; with a file of None
    every call of that kind does. A first run under strace, with the calls
    of every kind already failing, finds which call on its file each other
    injection is; the second run makes them all fail. The program starts no
    other process, so no -f; wrapper stands in front of strace, as a shell
    that closes a descriptor, and `inside` between strace and the program,
    as a chroot that then starts the program in the same process."""
    require_native_linux("strace makes a Linux system call of the program fail")
    calls = ",".join(dict.fromkeys(["openat", "memfd_create", "close",
                                    *(call for call, _, _ in injections)]))

    def fault(call, error, when=None):
        made = error if error.startswith("retval=") else "error=" + error
        return ("-e", f"inject={call}:{made}" + ("" if when is None else f":when={when}"))

    every = [option for call, error, name in injections if name is None
             for option in fault(call, error)]
    with tempfile.TemporaryDirectory(prefix="sign-trace-") as place:
        trace = os.path.join(place, "trace")
        run_sign(sign_in, wrapper=(*wrapper, STRACE, "-qq", "-s", "0", "-o", trace,
                                   "-e", "trace=" + calls, *every, *inside), **run_arguments)
        with open(trace) as f:
            lines = f.read().splitlines()
    options = []
    for call, error, name in injections:
        if name is None and not any(line.startswith(call + "(") for line in lines):
            raise AssertionError(f"no {call} in the trace:\n" + "\n".join(lines))
        options += fault(call, error, None if name is None else nth_call_on(lines, call, name))
    return run_sign(sign_in, wrapper=(*wrapper, STRACE, "-qq", "-o", os.devnull,
                                      "-e", "trace=" + calls, *options, *inside),
                    **run_arguments)


# Addresses looked up in the program.
def frames(address: int, binary: Optional[str] = None, inlined: bool = False) -> list:
    """What addr2line names for an address, as a user would ask for it: one
    (routine, source file, line) for the address, or with inlined=True one
    for each inlined routine, innermost first, then the routine that holds
    them. The names are demangled by c++filt: MinGW-w64's addr2line takes a
    PE symbol's leading underscore off the names of the debugging
    information too, which spoils its own -C."""
    done = run_command([ADDR2LINE, "-f", *(["-i"] if inlined else []),
                        "-e", binary or BINARY, "0x%X" % address],
                       capture_output=True, text=True, check=True, timeout=20)
    lines = done.stdout.splitlines()
    routines = run_command([CXXFILT], input="\n".join(lines[0::2]) + "\n",
                           capture_output=True, text=True, check=True,
                           timeout=20).stdout.splitlines()
    found = []
    for routine, place in zip(routines, lines[1::2]):
        path, _, line = place.split(" ")[0].rpartition(":")
        found.append((routine, path, int(line) if line.isdigit() else 0))
    return found
