"""The real program under valgrind's memory checker, on a run that succeeds
and on each way a run ends in failure: no invalid access, no use of an
undefined value, no leak, and the same outcome as without the checker."""

import os
import shutil
import tempfile
import unittest

from harness import SANITIZED, answer, mask, message, run_sign

VALGRIND = shutil.which("valgrind")


# The program is linked statically, and valgrind finds no replacement for
# the C library's allocator there: its checks then flag the library's own
# start-up, which runs before main and does not involve the program. Only
# those frames are let through.
STATIC_START_UP = """\
{
   C library start-up: the thread's own data
   Memcheck:Param
   set_robust_list(head)
   fun:__tls_init_tp
   fun:__libc_setup_tls
}
{
   C library start-up: the loader's search paths
   Memcheck:Cond
   ...
   fun:_dl_non_dynamic_init
   fun:__libc_init_first
}
{
   C library start-up: the loader's search paths
   Memcheck:Value8
   ...
   fun:_dl_non_dynamic_init
   fun:__libc_init_first
}
"""


def to_dev_full(directory):
    os.symlink("/dev/full", os.path.join(directory, "sign.out"))


# name, "sign.in", prepare, status, masked standard output, "sign.out"
CASES = [
    ("valid run", b"187\r\n1000\r\n170\r\n", None, 0, b"",
     answer(b"187") + answer(b"1000") + answer(b"170")),
    ("sign.in missing", None, None, 2, message(2, 1), None),
    ("201 on line 1", b"1" * 1001 + b"\r\n", None, 201, message(201, 2), b""),
    ("201 on line 3", b"187\r\n1000\r\n12\r\n", None, 201, message(201, 2),
     answer(b"187") + answer(b"1000")),
    ("sign.out to /dev/full", b"187\r\n1000\r\n170\r\n", to_dev_full, 101, message(101, 2), None),
]


@unittest.skipIf(SANITIZED, "the sanitizers and valgrind do not run together")
@unittest.skipIf(VALGRIND is None, "valgrind is not installed")
class UnderValgrind(unittest.TestCase):
    def test_every_ending_is_clean(self):
        with tempfile.TemporaryDirectory(prefix="sign-valgrind-") as logs:
            suppressions = os.path.join(logs, "start-up.supp")
            with open(suppressions, "w") as f:
                f.write(STATIC_START_UP)
            for index, (name, sign_in, prepare, status, stdout, sign_out) in enumerate(CASES):
                with self.subTest(name):
                    log = os.path.join(logs, "%d.log" % index)
                    wrapper = (VALGRIND, "--error-exitcode=1", "--leak-check=full",
                               "--errors-for-leak-kinds=all", "--suppressions=" + suppressions,
                               "--log-file=" + log)
                    run = run_sign(sign_in, prepare=prepare, wrapper=wrapper, timeout=120)
                    with open(log) as f:
                        report = f.read()
                    self.assertIn("ERROR SUMMARY: 0 errors from 0 contexts", report)
                    # In a static program valgrind cannot see the heap, so
                    # this line holds either way; test_run shows with gdb
                    # that the run itself allocates nothing.
                    self.assertIn("total heap usage: 0 allocs", report)
                    self.assertEqual(run.status, status, report)
                    self.assertEqual(mask(run.stdout), stdout)
                    self.assertEqual(run.stderr, b"")
                    self.assertEqual(run.sign_out, sign_out)


if __name__ == "__main__":
    unittest.main()
