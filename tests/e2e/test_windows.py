"""What only the Windows build does, run against sign.exe under Wine: a
file that another Windows process holds open with share mode 0, and the
Windows codes of a refused open, each with its status, message and the
bytes of "sign.out"."""

import contextlib
import dataclasses
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import (ALL_ANSWERS, BINARY, EMULATOR, FIRST_TWO, OLD, TARGET_OS, THIRD_FAILS, THREE,
                     YES, check_run, check_table, directory_named, file_bytes, mask, message,
                     require_tool, run_sign)
from processes import end_group, run_command, started, wait_for_end

HOLD_FILE = os.environ.get("SIGN_HOLD_FILE")
NOBODY = 65534


def held(name: str):
    """name held open with share mode 0 by another Windows process, the
    helper of the tests, until the run is over."""
    def prepare(directory):
        return holding(name, directory)
    return prepare


@contextlib.contextmanager
def holding(name: str, directory: str):
    """The helper holding name in directory; when the run is over, its
    standard input ends, and it lets go."""
    with started([*EMULATOR, HOLD_FILE, name], cwd=directory, stdin=subprocess.PIPE,
                 stdout=subprocess.PIPE) as helper:
        if helper.stdout.readline() != b"held\r\n":
            end_group(helper)
            raise AssertionError("the helper could not hold %s: status %s"
                                 % (name, helper.returncode))
        yield helper
        wait_for_end(helper, 20)


@unittest.skipUnless(TARGET_OS == "windows" and HOLD_FILE,
                     "needs the Windows build and its helper (SIGN_HOLD_FILE)")
class WindowsFiles(unittest.TestCase):
    def test_a_file_held_by_another_process_is_access_denied(self):
        # The sharing violation (32) becomes 5 before CREATE_ALWAYS can
        # empty the old "sign.out"; once the helper has let go, the same
        # files are read and written.
        rows = [("sign.in held", None, "sign.in", None, message(5, 1)),
                ("sign.in held, an old sign.out keeps its bytes", OLD, "sign.in", OLD,
                 message(5, 1)),
                ("an old sign.out held, which keeps its bytes", OLD, "sign.out", OLD,
                 message(5, 1))]
        check_table(self, rows, lambda old, name, sign_out, stdout: check_run(
            self, run_sign(THREE, old, prepare=held(name)), 5, sign_out, stdout))
        check_run(self, run_sign(THREE, OLD), 0, ALL_ANSWERS)

    def test_refused_opens(self):
        # A missing directory on the way (3) takes a path, which the fixed
        # names are not: the unit test of the platform layer has it.
        rows = [("sign.in missing, an old sign.out keeps its bytes", None, OLD, None, 2, OLD),
                ("sign.in a directory", None, None, directory_named("sign.in"), 5, None),
                ("sign.out a directory", THREE, None, directory_named("sign.out"), 5, None)]
        check_table(self, rows, lambda sign_in, old, prepare, status, sign_out: check_run(
            self, run_sign(sign_in, old, prepare=prepare), status, sign_out, message(status, 1)))

    def test_message_lands_in_a_redirected_standard_output(self):
        # A file is no character device: the message waits in its buffer
        # and is written out after the answers, as the run ends.
        with tempfile.TemporaryFile() as output:
            run = run_sign(THIRD_FAILS, stdout=output)
            output.seek(0)
            check_run(self, dataclasses.replace(run, stdout=output.read()), 201, FIRST_TWO,
                      message(201, 2))

    def test_the_message_never_lands_in_sign_in(self):
        # Standard output redirected by Wine's own console onto "sign.in",
        # a Windows handle as on Windows: the open of "sign.in" meets its
        # share mode and fails with 5, and the message goes nowhere, so
        # that "sign.in" keeps its bytes (">" has emptied it first). Onto
        # another file the message lands. A third line that is empty would
        # end a run that read "sign.in" with 201.
        sign_in = b"187\n187\n"
        rows = [("sign.exe >> sign.in", ">> sign.in", 5, sign_in, None),
                ("sign.exe > sign.in", "> sign.in", 5, b"", None),
                ("sign.exe >> other", ">> other", 201, sign_in, message(201, 2))]

        def check(redirection, status, left, other):
            with tempfile.TemporaryDirectory(prefix="sign-") as directory:
                with open(os.path.join(directory, "sign.in"), "wb") as f:
                    f.write(sign_in)
                shutil.copy(BINARY, os.path.join(directory, "sign.exe"))
                done = run_command([*EMULATOR, "cmd", "/c", "sign.exe " + redirection],
                                   cwd=directory, stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=120)
                found = [file_bytes(os.path.join(directory, name))
                         for name in ("sign.in", "sign.out", "other")]
            self.assertEqual((done.returncode, done.stdout, done.stderr, found[0], found[1],
                              found[2] and mask(found[2])),
                             (status, b"", b"", left, None if status == 5 else YES + YES,
                              other))

        check_table(self, rows, check)

    def test_a_read_only_sign_out_as_an_ordinary_user(self):
        # Wine lets root write a read-only file, as Windows lets no one: the
        # run is made by nobody, through the same runner (EMULATOR: the
        # runner, its prefix, its options) in a prefix of nobody's own.
        if os.geteuid() != 0:
            self.skipTest("needs root to run as nobody")
        setpriv = require_tool("setpriv")
        with tempfile.TemporaryDirectory(prefix="sign-nobody-") as home:
            os.chmod(home, 0o755)
            os.chown(home, NOBODY, NOBODY)
            directory = os.path.join(home, "run")
            os.mkdir(directory)
            for name, data, mode in [("sign.in", THREE, 0o644), ("sign.out", OLD, 0o444)]:
                path = os.path.join(directory, name)
                with open(path, "wb") as f:
                    f.write(data)
                os.chmod(path, mode)
            os.chown(directory, NOBODY, NOBODY)
            # Copies of the program and the runner, which nobody can reach
            # where the checkout may lie (under /root, say).
            program = os.path.join(home, "sign.exe")
            shutil.copy(BINARY, program)
            wine_run = os.path.join(home, "wine-run")
            shutil.copy(EMULATOR[0], wine_run)
            prefix = os.path.join(home, "wine")
            runner = [setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                      "env", "HOME=" + home, wine_run, prefix]
            try:
                run_command([*runner, "--start", program], check=True, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120)
                done = run_command([*runner, *EMULATOR[2:], program], cwd=directory,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            finally:
                run_command([*runner, "--stop"], timeout=60)
            with open(os.path.join(directory, "sign.out"), "rb") as f:
                sign_out = f.read()
        self.assertEqual((done.returncode, sign_out, done.stderr), (5, OLD, b""))
        self.assertRegex(done.stdout, rb"^Runtime error 5 at \$[0-9A-F]{8}\r\n")


def run_in_folder(name: str, command: str = '"$@"'):
    """The program run through the runner from a folder of that name with
    "sign.in" in it, by the shell command `command`, where "$@" stands for
    the runner and the program: its status, standard error and the names
    the folder holds afterwards."""
    with tempfile.TemporaryDirectory(prefix="sign-") as place:
        directory = os.path.join(place, name)
        os.makedirs(directory)
        with open(os.path.join(directory, "sign.in"), "wb") as f:
            f.write(THREE)
        done = run_command(["sh", "-c", command, "sh", *EMULATOR, BINARY], cwd=directory,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return done.returncode, done.stderr, sorted(os.listdir(directory))


@unittest.skipUnless(TARGET_OS == "windows" and EMULATOR
                     and os.path.basename(EMULATOR[0]) == "wine-run",
                     "needs the Windows build run through tools/wine-run")
class WineRunner(unittest.TestCase):
    def test_what_wine_would_run_otherwise_is_refused_up_front(self):
        # From a folder it cannot name Wine would start the program in
        # C:\windows, with standard input and output closed together it
        # would give it a channel of its own, it would read a FIFO
        # "sign.out" itself, and a standard descriptor on "sign.in" or
        # "sign.out" the program cannot find held: the runner refuses each,
        # with the reason, before Wine starts. A dot and a blank inside a
        # name are no hindrance, and a device is shared. A standard error
        # open only to read takes no reason.
        unnamed = b"wine-run: Wine cannot name the working folder "
        closed = b"wine-run: standard input and output are both closed"
        fifo = b"wine-run: sign.out is a FIFO"
        output_on_sign_out = b"wine-run: standard output is on sign.out"
        input_on_sign_in = b"wine-run: standard input is on sign.in"
        run = '"$@"'
        rows = [("a question mark", "a?b", run, 126, unnamed, ["sign.in"]),
                ("a name ending in a dot", "end.", run, 126, unnamed, ["sign.in"]),
                ("a name ending in a blank", "end ", run, 126, unnamed, ["sign.in"]),
                ("a control character", "a\x01b", run, 126, unnamed, ["sign.in"]),
                ("a path of 257 characters or more", os.path.join("d" * 200, "e" * 100), run,
                 126, unnamed, ["sign.in"]),
                ("standard input and output closed", "run", '"$@" <&- >&-', 126, closed,
                 ["sign.in"]),
                ("sign.out a FIFO", "run", 'mkfifo sign.out && "$@"', 126, fifo,
                 ["sign.in", "sign.out"]),
                ("sign.exe > sign.out", "run", '"$@" > sign.out', 126, output_on_sign_out,
                 ["sign.in", "sign.out"]),
                ("sign.exe < sign.in", "run", '"$@" < sign.in', 126, input_on_sign_in,
                 ["sign.in"]),
                ("sign.exe 2< sign.in", "run", '"$@" 2< sign.in', 126, b"", ["sign.in"]),
                ("sign.exe < sign.in 2>&0", "run", '"$@" < sign.in 2>&0', 126, b"",
                 ["sign.in"]),
                ("a dot and a blank inside a name", "a.b c", run, 0, b"",
                 ["sign.in", "sign.out"]),
                ("sign.out a link to /dev/null, standard output /dev/null", "run",
                 'ln -s /dev/null sign.out && "$@" > /dev/null', 0, b"",
                 ["sign.in", "sign.out"])]

        def check(folder, command, status, reason, files):
            found, stderr, left = run_in_folder(folder, command)
            self.assertEqual((found, stderr[:len(reason)] if reason else stderr, left),
                             (status, reason, files), stderr)

        check_table(self, rows, check)


if __name__ == "__main__":
    unittest.main()
