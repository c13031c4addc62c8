"""The real program under valgrind's memory checker, on a run that succeeds
and on each way a run ends in failure: no invalid access, no use of an
undefined value, and the same outcome as without the checker. The program
is static, so valgrind sees no heap; test_run shows with gdb that a run
allocates nothing."""

import os
import shutil
import tempfile
import unittest

from harness import (ALL_ANSWERS, FIRST_TWO, SANITIZED, THIRD_FAILS, THREE, check_run, message,
                     needs_native_linux, needs_tool, run_sign, symlink)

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


# name, "sign.in", prepare, status, "sign.out", masked standard output
CASES = [
    ("valid run", THREE, None, 0, ALL_ANSWERS, b""),
    ("sign.in missing", None, None, 2, None, message(2, 1)),
    ("201 on line 1", b"1" * 1001 + b"\r\n", None, 201, b"", message(201, 2)),
    ("201 on line 3", THIRD_FAILS, None, 201, FIRST_TWO, message(201, 2)),
    ("sign.out to /dev/full", THREE, symlink("sign.out", "/dev/full"), 101, None,
     message(101, 2)),
]


@unittest.skipIf(SANITIZED, "the sanitizers and valgrind do not run together")
@needs_native_linux("valgrind runs Linux programs")
@needs_tool("valgrind")
class UnderValgrind(unittest.TestCase):
    def test_every_ending_is_clean(self):
        with tempfile.TemporaryDirectory(prefix="sign-valgrind-") as logs:
            suppressions = os.path.join(logs, "start-up.supp")
            with open(suppressions, "w") as f:
                f.write(STATIC_START_UP)
            for index, (name, sign_in, prepare, *expected) in enumerate(CASES):
                with self.subTest(name):
                    log = os.path.join(logs, "%d.log" % index)
                    wrapper = (VALGRIND, "--error-exitcode=1", "--suppressions=" + suppressions,
                               "--log-file=" + log)
                    run = run_sign(sign_in, prepare=prepare, wrapper=wrapper, timeout=120)
                    with open(log) as f:
                        report = f.read()
                    self.assertIn("ERROR SUMMARY: 0 errors from 0 contexts", report)
                    check_run(self, run, *expected)


if __name__ == "__main__":
    unittest.main()
