"""The run sequence as a whole: a successful run, a failure before any
answer, failures on the first, second and third line, a "sign.in" past
2 GiB, the mode of the "sign.out" a run makes, and a run that takes
nothing from the heap. How
each open can fail, and each kind of standard output, are test_faults'."""

import os
import shlex
import stat
import tempfile
import unittest

from harness import (ALL_ANSWERS, BINARY, EMULATOR, FIRST_TWO, OLD, SANITIZED, THIRD_FAILS, THREE,
                     answer, check_run, check_table, message, needs_linux, require_tool, run_sign,
                     symlink)

LARGE_FILE = os.environ.get("SIGN_LARGE_FILE")

TOO_LONG = b"1" * 1001


# (name, sign.in, old sign.out, status, sign.out, masked stdout)
ROWS = [
    ("three answers", THREE, None, 0, ALL_ANSWERS, b""),
    ("an old sign.out is emptied first", THREE, OLD, 0, ALL_ANSWERS, b""),
    ("sign.in missing", None, None, 2, None, message(2, 1)),
    ("a 1001-character first line", TOO_LONG + b"\r\n187\r\n170\r\n", None, 201, b"",
     message(201, 2)),
    ("a 1001-character first line, an old sign.out emptied",
     TOO_LONG + b"\r\n187\r\n170\r\n", OLD, 201, b"", message(201, 2)),
    ("a failure on the second line", b"187\r\n\r\n170\r\n", None, 201, answer(b"187"),
     message(201, 2)),
    ("a failure on the third line", THIRD_FAILS, None, 201, FIRST_TWO, message(201, 2)),
]

ALLOCATIONS = ["break malloc", "break calloc", "break realloc"]


def under_gdb(place: str) -> tuple:
    """A wrapper that runs the program under gdb, stopped at breakpoint 1 on
    the driver's first instruction, ahead of its first check, then with
    breakpoints 2 to 4 on the allocation routines and catchpoint 5, or
    breakpoints 5 to 7, on the calls that grow the heap. place is a folder
    for the emulator's gdb stub."""
    if not EMULATOR:
        commands = ["set pagination off", "break *sign::answerThreeLines", "run", *ALLOCATIONS,
                    "catch syscall brk mmap mremap", "continue"]
        return (require_tool("gdb"), "-nx", "-batch", *gdb_commands(commands), "--args")
    # Through qemu-user, gdb attaches to its gdb stub, a socket at which
    # the program waits before its first instruction. The stub has no
    # syscall catchpoints: the C library's own entries to those calls
    # stand in for them.
    stub = os.path.join(place, "stub")
    commands = ["set pagination off", "file " + BINARY, "target remote " + stub,
                "break *sign::answerThreeLines", "continue", *ALLOCATIONS,
                "break __brk", "break __mmap", "break __mremap", "continue"]
    gdb = shlex.join([require_tool("gdb-multiarch"), "-nx", "-batch", *gdb_commands(commands)])
    return ("sh", "-c", 'QEMU_GDB="$0" "$@" & while [ ! -S "$0" ]; do sleep 0.05; done; '
            "exec " + gdb, stub)


def gdb_commands(commands: list) -> list:
    return [word for command in commands for word in ("-ex", command)]


class RunSequence(unittest.TestCase):
    def test_rows(self):
        check_table(self, ROWS, lambda sign_in, old, *expected: check_run(
            self, run_sign(sign_in, old), *expected))

    @unittest.skipUnless(LARGE_FILE, "needs SIGN_LARGE_FILE, the file of 3 GiB that CTest makes")
    def test_a_sign_in_past_2_gib_is_read_as_any_other(self):
        # Three lines at the front of a file of 3 GiB whose rest is a hole
        # that takes no room: a 32-bit program opens a file that long only
        # as a large one. CTest makes the file outside the tests' file-size
        # limit, under which a write at its front is still allowed.
        with open(LARGE_FILE, "r+b") as f:
            f.write(THREE)
        run = run_sign(None, prepare=symlink("sign.in", LARGE_FILE))
        check_run(self, run, 0, ALL_ANSWERS)

    @needs_linux("a new file's permission bits come from the umask")
    def test_mode_of_sign_out(self):
        # A new "sign.out" may be read and written as far as the umask lets
        # through, and executed by no one; an old one keeps its own mode.
        def check(umask, old_mode, mode):
            def prepare(directory):
                if old_mode is not None:
                    os.chmod(os.path.join(directory, "sign.out"), old_mode)

            found = []
            run = run_sign(THREE, None if old_mode is None else OLD, prepare=prepare,
                           wrapper=("sh", "-c", 'umask %s && exec "$@"' % umask, "sh"),
                           inspect=lambda directory: found.append(stat.filemode(
                               os.stat(os.path.join(directory, "sign.out")).st_mode)))
            check_run(self, run, 0, ALL_ANSWERS)
            self.assertEqual(found, [mode])

        check_table(self, [("new, under umask 022", "022", None, "-rw-r--r--"),
                           ("new, under umask 000", "000", None, "-rw-rw-rw-"),
                           ("old, of mode 600", "022", 0o600, "-rw-------")], check)

    @unittest.skipIf(SANITIZED, "the sanitizers keep their own heap")
    @needs_linux("gdb stops the program at the allocations of Linux's C library")
    def test_no_heap_is_used(self):
        # From the driver's entry to the end of the run, no allocation
        # routine is called and the heap never grows. gdb sees this in a
        # static program as well, where valgrind cannot replace malloc.
        for name, sign_in, status in [("a successful run", THREE, 0),
                                      ("sign.in missing", None, 2),
                                      ("a failure on line 3", b"187\r\n170\r\n", 201)]:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="sign-gdb-") as place:
                run = run_sign(sign_in, timeout=120, wrapper=under_gdb(place))
                report = run.stdout.decode(errors="replace")
                self.assertIn("Breakpoint 1, sign::answerThreeLines", report)
                self.assertIn("exited normally" if status == 0 else
                              "exited with code 0%o]" % status, report)
                self.assertNotRegex(report, r"Breakpoint [2-7], |Catchpoint 5 \(call")

if __name__ == "__main__":
    unittest.main()
