"""The addresses of a failure message, looked up in the program with
addr2line: the routine that made the failed check, then its callers up to
the entry through which start-up calls the driver."""

import os
import shutil
import subprocess
import unittest

from harness import BINARY, SANITIZED, addresses, check_run, message, run_sign

ADDR2LINE = shutil.which("addr2line")


def routine(address: int) -> tuple:
    """The routine and the source file that addr2line names for an address,
    as a user would ask for it."""
    found = subprocess.run([ADDR2LINE, "-f", "-C", "-e", BINARY, "0x%X" % address],
                           capture_output=True, text=True, check=True, timeout=20)
    name, place = found.stdout.splitlines()
    return name, place.rsplit(":", 1)[0].rsplit("/", 1)[-1]


@unittest.skipIf(SANITIZED, "the sanitizer build lays its code out differently")
@unittest.skipUnless(ADDR2LINE, "needs addr2line")
class FailureAddresses(unittest.TestCase):
    def check_routines(self, sign_in: bytes, number: int, sign_out, routines: list,
                       prepare=None):
        run = run_sign(sign_in, prepare=prepare)
        check_run(self, run, number, sign_out, message(number, len(routines) - 2))
        found = [routine(address) for address in addresses(run.stdout)]
        self.assertEqual(len(found), len(routines))
        for (name, source), (want_name, want_source) in zip(found, routines):
            self.assertIn(want_name, name)
            self.assertEqual(source, want_source)

    def test_failure_inside_the_number_test(self):
        # The failed check, the same address again, the driver just after
        # its call of RUN, the entry start-up calls it through, just after its
        # call of the driver.
        in_run = [("sign::RUN()", "a.cpp")] * 2
        callers = [("sign::main()", "a.cpp"), ("enterWithoutCaller", "machine.cpp")]
        for name, sign_in, sign_out in [
                ("an empty first line", b"\r\n187\r\n170\r\n", b""),
                ("a 1001-character second line", b"187\r\n" + b"1" * 1001 + b"\r\n",
                 b"YES\r\n"),
                ("a borrow off the front on the third line", b"187\r\n1000\r\n0017\r\n",
                 b"YES\r\nNO\r\n")]:
            with self.subTest(name):
                self.check_routines(sign_in, 201, sign_out, in_run + callers)
        with self.subTest("a failed write of the first answer"):
            # "sign.out" on a character device is written at each line end.
            def full_device(directory):
                os.symlink("/dev/full", os.path.join(directory, "sign.out"))
            self.check_routines(b"187\r\n170\r\n171\r\n", 101, None, in_run + callers,
                                prepare=full_device)

    def test_failure_of_the_drivers_own_check(self):
        # A missing "sign.in" fails the check after the first open.
        self.check_routines(None, 2, None, [("sign::main()", "a.cpp")] * 2 +
                            [("enterWithoutCaller", "machine.cpp")])


if __name__ == "__main__":
    unittest.main()
