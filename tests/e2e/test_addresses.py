"""The addresses of a failure message, looked up in the program with
addr2line: the routine that made the failed check, then its callers up to
the entry through which start-up calls the driver."""

import os
import unittest

from harness import (ADDR2LINE, SANITIZED, YES, addresses, check_run, frames, message, run_sign,
                     symlink)


@unittest.skipIf(SANITIZED, "the sanitizer build lays its code out differently")
@unittest.skipUnless(ADDR2LINE, "needs addr2line")
class FailureAddresses(unittest.TestCase):
    def check_routines(self, sign_in: bytes, number: int, sign_out, routines: list,
                       prepare=None):
        run = run_sign(sign_in, prepare=prepare)
        check_run(self, run, number, sign_out, message(number, len(routines) - 2))
        found = [frames(address)[0] for address in addresses(run.stdout)]
        self.assertEqual(len(found), len(routines))
        for (name, path, _), (want_name, want_source) in zip(found, routines):
            self.assertIn(want_name, name)
            self.assertEqual(os.path.basename(path), want_source)

    def test_failure_inside_the_number_test(self):
        # The failed check, the same address again, the driver just after
        # its call of RUN, the entry start-up calls it through, just after its
        # call of the driver.
        in_run = [("sign::RUN()", "a.cpp")] * 2
        callers = [("sign::main()", "a.cpp"), ("enterWithoutCaller", "machine.cpp")]
        for name, sign_in, sign_out in [
                ("an empty first line", b"\r\n187\r\n170\r\n", b""),
                ("a 1001-character second line", b"187\r\n" + b"1" * 1001 + b"\r\n", YES),
                ("a borrow off the front on the third line", b"187\r\n1000\r\n0017\r\n",
                 b"YES\r\nNO\r\n")]:
            with self.subTest(name):
                self.check_routines(sign_in, 201, sign_out, in_run + callers)
        with self.subTest("a failed write of the first answer"):
            # "sign.out" on a character device is written at each line end.
            self.check_routines(b"187\r\n170\r\n171\r\n", 101, None, in_run + callers,
                                prepare=symlink("sign.out", "/dev/full"))

    def test_failure_of_the_drivers_own_check(self):
        # A missing "sign.in" fails the check after the first open.
        self.check_routines(None, 2, None, [("sign::main()", "a.cpp")] * 2 +
                            [("enterWithoutCaller", "machine.cpp")])


if __name__ == "__main__":
    unittest.main()
