"""The real program when the operating system refuses or fails: odd kinds of
"sign.in" and "sign.out", files held by another process, and standard
descriptors closed, full or broken. Each row runs in a fresh directory and
checks the exit status, standard output (addresses masked), standard error
and the exact bytes of "sign.out"."""

import contextlib
import dataclasses
import fcntl
import os
import subprocess
import tempfile
import threading
import unittest
from dataclasses import dataclass
from typing import Callable, Optional

from harness import (ALL_ANSWERS, FIRST_TWO, OLD, THIRD_FAILS, THREE, YES, check_run, check_table,
                     directory_named, message, run_sign, symlink)


def locked(name):
    """Holds the file under an exclusive lock until the run is over."""
    def prepare(directory):
        held = open(os.path.join(directory, name), "rb")
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return held
    return prepare


def still_empty_directory(directory):
    path = os.path.join(directory, "sign.out")
    assert os.path.isdir(path) and os.listdir(path) == [], "sign.out directory was touched"


# How the program's standard output is set up for a row.
PIPE = "pipe"
CLOSED = "closed"
ALL_CLOSED = "all closed"
BROKEN_PIPE = "broken pipe"
DEV_FULL = "/dev/full"
REGULAR_FILE = "regular file"

WRAPPERS = {
    CLOSED: ("sh", "-c", 'exec "$@" >&-', "sh"),
    ALL_CLOSED: ("sh", "-c", 'exec "$@" <&- >&- 2>&-', "sh"),
}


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


def still_link_to(target):
    def inspect(directory):
        path = os.path.join(directory, "sign.out")
        assert os.path.islink(path) and os.readlink(path) == target, "sign.out was replaced"
    return inspect


@dataclass
class Row:
    name: str
    status: int
    stdout: bytes  # masked
    sign_out: Optional[bytes]  # None: no regular "sign.out" afterwards
    sign_in: Optional[bytes] = THREE
    old_sign_out: Optional[bytes] = None
    prepare: Optional[Callable] = None
    inspect: Optional[Callable] = None
    standard_output: str = PIPE


ROWS = [
    Row("sign.in missing, an old sign.out kept", 2, message(2, 1), OLD,
        sign_in=None, old_sign_out=OLD),
    Row("sign.in a dangling symlink", 2, message(2, 1), None,
        sign_in=None, prepare=symlink("sign.in", "nowhere")),
    Row("sign.in a directory", 5, message(5, 1), None,
        sign_in=None, prepare=directory_named("sign.in")),
    Row("sign.in held under a lock", 5, message(5, 1), None,
        prepare=locked("sign.in")),
    Row("sign.in a FIFO whose writer writes one line", 201, message(201, 2),
        YES, sign_in=None, prepare=fifo_with_one_line),

    Row("sign.out a directory", 5, message(5, 1), None,
        prepare=directory_named("sign.out"), inspect=still_empty_directory),
    Row("an old sign.out held under a lock", 5, message(5, 1), OLD,
        old_sign_out=OLD, prepare=locked("sign.out")),
    Row("sign.out a symlink to /dev/full", 101, message(101, 2), None,
        prepare=symlink("sign.out", "/dev/full"), inspect=still_link_to("/dev/full")),
    Row("sign.out a symlink to /dev/null", 0, b"", None,
        prepare=symlink("sign.out", "/dev/null"), inspect=still_link_to("/dev/null")),

    Row("standard output closed", 201, b"", FIRST_TWO,
        sign_in=THIRD_FAILS, standard_output=CLOSED),
    Row("standard input, output and error closed", 201, b"", FIRST_TWO,
        sign_in=THIRD_FAILS, standard_output=ALL_CLOSED),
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
        run = run_sign(row.sign_in, row.old_sign_out, prepare=row.prepare, stdout=stdout,
                       wrapper=WRAPPERS.get(row.standard_output, ()), inspect=row.inspect)
        if output_file is not None:
            output_file.seek(0)
            run = dataclasses.replace(run, stdout=output_file.read())
        return run


class FaultMatrix(unittest.TestCase):
    def test_rows(self):
        check_table(self, [(row.name, row) for row in ROWS], lambda row: check_run(
            self, run_row(row), row.status, row.sign_out, row.stdout))


if __name__ == "__main__":
    unittest.main()
