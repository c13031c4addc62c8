"""The run sequence as a whole: a successful run, a failure before any
answer, failures on the first, second and third line, the mode of the
"sign.out" a run makes, and a run that takes nothing from the heap. How
each open can fail, and each kind of standard output, are test_faults'."""

import os
import stat
import unittest

from harness import (ALL_ANSWERS, FIRST_TWO, OLD, SANITIZED, THIRD_FAILS, THREE, answer,
                     check_run, check_table, message, needs_native_linux, needs_tool, run_sign)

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


class RunSequence(unittest.TestCase):
    def test_rows(self):
        check_table(self, ROWS, lambda sign_in, old, *expected: check_run(
            self, run_sign(sign_in, old), *expected))

    @needs_native_linux("a new file's permission bits come from the umask")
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
    @needs_native_linux("gdb stops the program at the allocations of Linux's C library")
    @needs_tool("gdb")
    def test_no_heap_is_used(self):
        # From the driver's entry to the end of the run, no allocation
        # routine is called and the heap never grows. gdb sees this in a
        # static program as well, where valgrind cannot replace malloc.
        commands = ["set pagination off", "break sign::answerThreeLines", "run",
                    "break malloc", "break calloc", "break realloc",
                    "catch syscall brk mmap mremap", "continue"]
        for name, sign_in, status in [("a successful run", THREE, 0),
                                      ("sign.in missing", None, 2),
                                      ("a failure on line 3", b"187\r\n170\r\n", 201)]:
            with self.subTest(name):
                run = run_sign(sign_in, timeout=120, wrapper=(
                    "gdb", "-nx", "-batch", *[a for c in commands for a in ("-ex", c)], "--args"))
                report = run.stdout.decode(errors="replace")
                self.assertIn("Breakpoint 1, sign::answerThreeLines", report)
                self.assertIn("exited normally" if status == 0 else
                              "exited with code 0%o]" % status, report)
                self.assertNotRegex(report, r"Breakpoint [2-4], |Catchpoint 5 \(call")


if __name__ == "__main__":
    unittest.main()
