"""Runs the real program as a user would: a fresh directory per case, a
"sign.in" written byte by byte, then the exact bytes of everything it left."""

import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass
from typing import Optional

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.abspath(os.environ.get("SIGN_BINARY",
                                        os.path.join(HERE, "..", "..", "build", "sign")))
SANITIZED = os.environ.get("SIGN_SANITIZED", "0") == "1"

if not os.access(BINARY, os.X_OK):
    # Said once and the run ends here: unittest would turn an exception into
    # a long failure for every test file.
    sys.stderr.write(f"no program at {BINARY}: build it first "
                     "(cmake --workflow --preset release) or set SIGN_BINARY\n")
    sys.stderr.flush()
    os._exit(2)

MISSING = None  # no file at all


@dataclass
class Run:
    status: int           # exit status; negative for a signal
    sign_out: Optional[bytes]  # None when "sign.out" does not exist
    stdout: bytes
    stderr: bytes
    directory: str


def run_sign(sign_in: Optional[bytes], old_sign_out: Optional[bytes] = None,
             prepare=None, stdout=subprocess.PIPE, timeout=20,
             binary: Optional[str] = None, wrapper=(), inspect=None) -> Run:
    """Runs the program (the built one unless binary names another copy) in
    a new temporary directory.

    sign_in and old_sign_out are written as they stand (None: no file);
    prepare(directory) may shape the directory further before the run.
    wrapper is a command prefix the program runs under (a shell that closes
    descriptors, a checker); inspect(directory) looks at what the run left
    before the directory goes."""
    with tempfile.TemporaryDirectory(prefix="sign-") as directory:
        if sign_in is not None:
            with open(os.path.join(directory, "sign.in"), "wb") as f:
                f.write(sign_in)
        if old_sign_out is not None:
            with open(os.path.join(directory, "sign.out"), "wb") as f:
                f.write(old_sign_out)
        if prepare is not None:
            prepare(directory)
        done = subprocess.run([*wrapper, binary or BINARY], cwd=directory,
                              stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=timeout)
        out_path = os.path.join(directory, "sign.out")
        sign_out = None
        if os.path.isfile(out_path):
            with open(out_path, "rb") as f:
                sign_out = f.read()
        if inspect is not None:
            inspect(directory)
        return Run(done.returncode, sign_out, done.stdout or b"", done.stderr, directory)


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


def answer(line: bytes) -> bytes:
    """The oracle for a line of digits: Python's own remainder by 17."""
    return b"YES\r\n" if int(line) % 17 == 0 else b"NO\r\n"


def check_run(test, run: Run, status: int, sign_out: Optional[bytes], stdout: bytes = b""):
    """Asserts everything a run left: the exit status, the bytes of "sign.out"
    (None: not there), standard output with its addresses masked, an empty
    standard error, and a failure message that repeats its first address."""
    test.assertEqual(run.status, status)
    test.assertEqual(mask(run.stdout), stdout)
    test.assertEqual(run.stderr, b"")
    test.assertEqual(run.sign_out, sign_out)
    if run.stdout:
        found = addresses(run.stdout)
        test.assertEqual(found[0], found[1], "the first two addresses differ")


def run_many(sign_ins: list) -> list:
    """Runs the program once for each "sign.in", several at a time in worker
    processes; the runs come back in the order of their inputs."""
    with ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        return list(pool.map(run_sign, sign_ins, chunksize=20))
