"""The addresses of a failure message, looked up in the program with
addr2line: the routine that made the failed check, then its callers up to
the entry through which start-up calls the driver; and the statement whose
check failed, read from the source line that the first address (less one,
the call itself) belongs to.

Each kind of failure has its own check, and the message must name that one:
a failure reported by a later check names the wrong statement though it
may still name the right routine."""

import os
import unittest
from dataclasses import dataclass, field
from typing import Callable, Optional

from harness import (ALL_ANSWERS, FIRST_TWO, HERE, SANITIZED, THREE, YES, addresses,
                     check_run, check_table, directory_named, frames, message, needs_addr2line,
                     require_linux, require_native_linux, require_tool, run_injected, run_sign,
                     symlink)

IN_TEST = ["sign::answerNumberLine()", "sign::answerNumberLine()", "sign::answerThreeLines()",
           "sign::enterWithoutCaller"]
IN_DRIVER = ["sign::answerThreeLines()", "sign::answerThreeLines()", "sign::enterWithoutCaller"]
# The file each routine's addresses lie in; the number line test's own
# checks are inlined from their header.
SOURCES = {"sign::answerNumberLine()": ("number_line.cpp", "checked_arithmetic.h"),
           "sign::answerThreeLines()": ("driver.cpp",), "sign::enterWithoutCaller": ("entry.cpp",)}


@dataclass
class Failure:
    name: str
    status: int
    sign_out: Optional[bytes]
    routines: list  # what each address of the message names, in order
    statement: str  # the source line of the failed check's call, stripped
    # The statement in front of it, where the statement alone is not unique.
    after: Optional[str] = None
    sign_in: Optional[bytes] = THREE
    prepare: Optional[Callable] = None
    # The system calls made to fail under strace: (call, error, file) each.
    inject: list = field(default_factory=list)
    # What the run is started under, such as a shell that closes a descriptor.
    wrapper: tuple = ()
    # Why only the program on native Linux can fail so, when it is so.
    linux_only: Optional[str] = None


FAILURES = [
    Failure("a 1001-character second line", 201, YES, IN_TEST, "uint8_t& next = at(line, position);",
            sign_in=b"187\r\n" + b"1" * 1001 + b"\r\n"),
    Failure("a borrow off the front on the third line", 201, FIRST_TWO, IN_TEST,
            "while (at(line, position) == '0') {", sign_in=b"187\r\n1000\r\n0017\r\n"),
    Failure("an empty first line", 201, b"", IN_TEST,
            "int32_t value = checkedMul(100, valueOf(at(line, checkedSub(length, 2))));",
            sign_in=b"\r\n187\r\n170\r\n"),
    Failure("a failed read of sign.in", 162, b"", IN_TEST, "checkIo();", "skipLine(inputStream);",
            inject=[("read", "EIO", "sign.in")]),
    # "sign.out" on a character device is written at each line end.
    Failure("a failed write of the first answer to a device", 101, None, IN_TEST, "checkIo();",
            "endLine(answerStream);", prepare=symlink("sign.out", "/dev/full"),
            linux_only="sign.out is a link to Linux's /dev/full"),
    # A regular "sign.out" gets all its answers in one write at its close.
    Failure("a failed write of the answers to a file", 101, b"", IN_DRIVER, "checkIo();",
            "closeStream(answerStream);", inject=[("write", "EIO", "sign.out")]),
    Failure("a failed close of sign.out", 101, ALL_ANSWERS, IN_DRIVER, "checkIo();",
            "closeStream(answerStream);", inject=[("close", "EIO", "sign.out")]),
    # With no file in memory and no root directory to be had for a closed
    # standard input, the run ends before "sign.in" is opened.
    Failure("a closed standard input that nothing can fill", 4, None, IN_DRIVER, "checkIo();",
            "void answerThreeLines() {", wrapper=("sh", "-c", 'exec "$@" <&-', "sh"),
            inject=[("memfd_create", "EMFILE", None), ("openat", "EMFILE", "/")]),
    Failure("sign.in missing", 2, None, IN_DRIVER, "checkIo();", "openForReading(inputStream);",
            sign_in=None),
    Failure("sign.out a directory", 5, None, IN_DRIVER, "checkIo();", "openForWriting(answerStream);",
            prepare=directory_named("sign.out")),
]


def source_line(path: str, number: int):
    """The stripped source line and the last non-blank line in front of it.
    The build names each source file from the top folder of the sources."""
    with open(os.path.join(HERE, "..", "..", path)) as f:
        lines = [line.strip() for line in f.read().splitlines()]
    before = [line for line in lines[:number - 1] if line]
    return lines[number - 1], before[-1] if before else None


@unittest.skipIf(SANITIZED, "the sanitizer build lays its code out differently")
@needs_addr2line()
class FailureAddresses(unittest.TestCase):
    def test_each_failure_names_its_check(self):
        def check(failure: Failure):
            if failure.linux_only is not None:
                require_linux(failure.linux_only)
            if not failure.inject:
                run = run_sign(failure.sign_in, prepare=failure.prepare)
            else:
                require_native_linux("strace makes a Linux system call of the program fail")
                require_tool("strace")
                run = run_injected(failure.inject, failure.sign_in, wrapper=failure.wrapper,
                                   prepare=failure.prepare)
            check_run(self, run, failure.status, failure.sign_out,
                      message(failure.status, len(failure.routines) - 2))
            # A routine is known by its name within what addr2line shows,
            # which may add parameters, a namespace or a clone's suffix. It
            # is the last that -i names, the one that holds the address:
            # without -i, MinGW-w64's addr2line names the inlined check.
            found = [frames(address, inlined=True)[-1] for address in addresses(run.stdout)]
            named = [(want if want in name else name, os.path.basename(path))
                     for (name, path, _), want in zip(found, failure.routines)]
            self.assertEqual([(name, file in SOURCES.get(name, ())) for name, file in named],
                             [(name, True) for name in failure.routines], named)

            # The call itself is one byte back; with the inlined checks
            # listed, the last routine is the one that holds the statement.
            routine, path, number = frames(addresses(run.stdout)[0] - 1, inlined=True)[-1]
            statement, before = source_line(path, number)
            self.assertEqual((routine, statement, before if failure.after else None),
                             (failure.routines[0], failure.statement, failure.after),
                             f"{path}:{number}")

        check_table(self, [(failure.name, failure) for failure in FAILURES], check)


if __name__ == "__main__":
    unittest.main()
