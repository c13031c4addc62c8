"""The real program where its surroundings work against it: a file-size limit,
no /dev/null and standard output on one of its own files. Each case checks
the exit status, "sign.out" byte for byte and what reached the console."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import answer, check_run, mask, message, run_sign

LINES = b"187\n186\n1003\n"
ANSWERS = answer(b"187") + answer(b"186") + answer(b"1003")
# A line of two characters ends the run on the third line.
THIRD_LINE_FAILS = b"187\r\n1000\r\n12\r\n"
FIRST_TWO = answer(b"187") + answer(b"1000")
OLD_BYTES = b"old answers\r\n"


def shell(script):
    """A wrapper that runs the program as the last command of a shell
    script, as "$@"."""
    return ("sh", "-c", script, "sh")


def file_size_limit(limit):
    """A wrapper that runs the program under a file-size limit in bytes,
    with the limit's signal as a shell leaves it (Python ignores it)."""
    return (sys.executable, "-c",
            "import os, resource, signal, sys\n"
            f"resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))\n"
            "signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n"
            "os.execv(sys.argv[1], sys.argv[1:])")


def can_hide_dev():
    """Whether a private mount namespace can put an empty /dev in place."""
    if shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "-m", "sh", "-c", "mount -t tmpfs none /dev"],
                           capture_output=True, timeout=20)
    return probe.returncode == 0


def file_bytes(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class FileSizeLimit(unittest.TestCase):
    """A write beyond the limit is an ordinary failed write: the run ends
    with its number and message, and whatever the system accepted stays."""

    def test_limit_of_no_bytes(self):
        run = run_sign(LINES, wrapper=shell('ulimit -f 0; exec "$@"'))
        check_run(self, run, 101, b"", message(101, 1))

    def test_limit_of_one_byte(self):
        run = run_sign(LINES, wrapper=file_size_limit(1))
        check_run(self, run, 101, ANSWERS[:1], message(101, 1))

    def test_limit_reached_by_the_message(self):
        # ulimit -f 1 allows 512 bytes. Standard output appends to a file of
        # 500 bytes, so the message is cut after 12 of its bytes; the status
        # stays the run's own and the answers are all there.
        with tempfile.TemporaryDirectory(prefix="sign-output-") as place:
            path = os.path.join(place, "output")
            with open(path, "wb") as output:
                output.write(b"-" * 500)
            with open(path, "ab") as output:
                run = run_sign(THIRD_LINE_FAILS, stdout=output,
                               wrapper=shell('ulimit -f 1; exec "$@"'))
            written = file_bytes(path)
        check_run(self, run, 201, FIRST_TWO)
        self.assertEqual(written[:500], b"-" * 500)
        self.assertEqual(mask(written[500:]), message(201, 2)[:12])


@unittest.skipUnless(can_hide_dev(), "needs unshare -m and a tmpfs mount over /dev")
class NoDevNull(unittest.TestCase):
    """Without /dev/null, a closed standard descriptor is taken by a
    placeholder that refuses reads and writes: "sign.in" and "sign.out" never
    get descriptor 0, 1 or 2, and the message to a closed standard output is
    lost."""

    def test_closed_standard_descriptors(self):
        for name, closing in [("standard input and output closed", "<&- >&-"),
                              ("all three closed", "<&- >&- 2>&-")]:
            with self.subTest(name):
                run = run_sign(THIRD_LINE_FAILS, wrapper=(
                    "unshare", "-m", *shell(f'mount -t tmpfs none /dev && exec "$@" {closing}')))
                check_run(self, run, 201, FIRST_TWO)


class SharedWithStandardOutput(unittest.TestCase):
    """A file that standard output or standard error writes to is held
    elsewhere: opening it fails with 5 before anything is emptied. A device
    is shared as before."""

    def test_standard_output_or_error_on_a_file_of_the_run(self):
        # (name, redirection, old sign.out, then what the run leaves, masked:
        # standard output, sign.out, sign.in)
        rows = [
            # The shell has emptied "sign.out"; the message is all it holds.
            ("sign > sign.out", "> sign.out", OLD_BYTES, b"", message(5, 1), THIRD_LINE_FAILS),
            ("sign >> sign.out", ">> sign.out", OLD_BYTES, b"", OLD_BYTES + message(5, 1),
             THIRD_LINE_FAILS),
            ("sign 2>> sign.out", "2>> sign.out", OLD_BYTES, message(5, 1), OLD_BYTES,
             THIRD_LINE_FAILS),
            ("sign >> sign.in", ">> sign.in", None, b"", None,
             THIRD_LINE_FAILS + message(5, 1)),
        ]
        for name, redirection, old_sign_out, stdout, sign_out, sign_in in rows:
            with self.subTest(name):
                found = {}

                def keep_sign_in(directory):
                    found["sign.in"] = file_bytes(os.path.join(directory, "sign.in"))

                run = run_sign(THIRD_LINE_FAILS, old_sign_out, inspect=keep_sign_in,
                               wrapper=shell(f'exec "$@" {redirection}'))
                self.assertEqual(
                    (run.status, mask(run.stdout), run.stderr,
                     run.sign_out and mask(run.sign_out), mask(found["sign.in"])),
                    (5, stdout, b"", sign_out, sign_in))

    def test_sign_out_a_link_to_the_null_device_of_standard_output(self):
        def link_to_null(directory):
            os.symlink("/dev/null", os.path.join(directory, "sign.out"))

        def still_a_link(directory):
            self.assertEqual(os.readlink(os.path.join(directory, "sign.out")), "/dev/null")

        run = run_sign(LINES, prepare=link_to_null, stdout=subprocess.DEVNULL,
                       inspect=still_a_link)
        check_run(self, run, 0, None)


if __name__ == "__main__":
    unittest.main()
