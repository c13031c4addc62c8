"""The real program where its surroundings work against it: a file-size
limit, no /dev/null, standard output on one of its own files, a console
that blocks the failure message, and directories that are not there. Each
case checks the exit status, "sign.out" byte for byte and what reached the
console."""

import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from harness import (ALL_ANSWERS, BINARY, FIRST_TWO, OLD, THIRD_FAILS, THREE, check_run, mask,
                     message, needs_tool, run_sign)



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


def has_pty():
    try:
        master, slave = pty.openpty()
    except OSError:
        return False
    os.close(master)
    os.close(slave)
    return True


def wait_for(condition, seconds=10):
    """Polls until condition() holds or the time is up; returns the last
    answer."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def file_bytes(path):
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class FileSizeLimit(unittest.TestCase):
    """A write beyond the limit is an ordinary failed write: the run ends
    with its number and message, and whatever the system accepted stays."""

    def test_limit_of_no_bytes(self):
        run = run_sign(THREE, wrapper=shell('ulimit -f 0; exec "$@"'))
        check_run(self, run, 101, b"", message(101, 1))

    def test_limit_of_one_byte(self):
        run = run_sign(THREE, wrapper=file_size_limit(1))
        check_run(self, run, 101, ALL_ANSWERS[:1], message(101, 1))

    def test_limit_reached_by_the_message(self):
        # ulimit -f 1 allows 512 bytes. Standard output appends to a file of
        # 500 bytes, so the message is cut after 12 of its bytes; the status
        # stays the run's own and the answers are all there.
        with tempfile.TemporaryDirectory(prefix="sign-output-") as place:
            path = os.path.join(place, "output")
            with open(path, "wb") as output:
                output.write(b"-" * 500)
            with open(path, "ab") as output:
                run = run_sign(THIRD_FAILS, stdout=output,
                               wrapper=shell('ulimit -f 1; exec "$@"'))
            written = file_bytes(path)
        check_run(self, run, 201, FIRST_TWO)
        self.assertEqual(written[:500], b"-" * 500)
        self.assertEqual(mask(written[500:]), message(201, 2)[:12])


@needs_tool("unshare")
@unittest.skipUnless(can_hide_dev(), "needs a private mount namespace with a tmpfs over /dev")
class NoDevNull(unittest.TestCase):
    """Without /dev/null, a closed standard descriptor is taken by a
    placeholder that refuses reads and writes: "sign.in" and "sign.out" never
    get descriptor 0, 1 or 2, and the message to a closed standard output is
    lost."""

    def test_closed_standard_descriptors(self):
        for name, closing in [("standard input and output closed", "<&- >&-"),
                              ("all three closed", "<&- >&- 2>&-")]:
            with self.subTest(name):
                run = run_sign(THIRD_FAILS, wrapper=(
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
            ("sign > sign.out", "> sign.out", OLD, b"", message(5, 1), THIRD_FAILS),
            ("sign >> sign.out", ">> sign.out", OLD, b"", OLD + message(5, 1),
             THIRD_FAILS),
            ("sign 2>> sign.out", "2>> sign.out", OLD, message(5, 1), OLD,
             THIRD_FAILS),
            ("sign >> sign.in", ">> sign.in", None, b"", None,
             THIRD_FAILS + message(5, 1)),
        ]
        for name, redirection, old_sign_out, stdout, sign_out, sign_in in rows:
            with self.subTest(name):
                found = {}

                def keep_sign_in(directory):
                    found["sign.in"] = file_bytes(os.path.join(directory, "sign.in"))

                run = run_sign(THIRD_FAILS, old_sign_out, inspect=keep_sign_in,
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

        run = run_sign(THREE, prepare=link_to_null, stdout=subprocess.DEVNULL,
                       inspect=still_a_link)
        check_run(self, run, 0, None)


@unittest.skipUnless(has_pty(), "needs a pseudo-terminal")
class BlockedConsole(unittest.TestCase):
    """Standard output a terminal whose output is stopped, as by Ctrl-S: the
    failure message's write blocks, and the answers must be in "sign.out"
    by then, since a user who gives up ends the run there."""

    def test_answers_reach_sign_out_before_the_message_blocks(self):
        master, slave = pty.openpty()
        termios.tcflow(slave, termios.TCOOFF)
        with tempfile.TemporaryDirectory(prefix="sign-") as directory:
            with open(os.path.join(directory, "sign.in"), "wb") as f:
                f.write(THIRD_FAILS)
            sign_out = os.path.join(directory, "sign.out")
            program = subprocess.Popen([BINARY], cwd=directory, stdin=subprocess.DEVNULL,
                                       stdout=slave, stderr=subprocess.PIPE)
            os.close(slave)
            try:
                wait_for(lambda: file_bytes(sign_out) == FIRST_TWO)
                self.assertEqual(file_bytes(sign_out), FIRST_TWO)
                time.sleep(0.2)
                self.assertIsNone(program.poll(), "the message's write did not block")
                self.assertEqual(select.select([master], [], [], 0)[0], [])
            finally:
                program.send_signal(signal.SIGTERM)
                _, errors = program.communicate(timeout=20)
                os.close(master)
            self.assertEqual(program.returncode, -signal.SIGTERM)
            self.assertEqual(errors, b"")
            self.assertEqual(file_bytes(sign_out), FIRST_TWO)


def blocked_opening(pid, name):
    """Whether the process sleeps in openat of the name (x86-64's call 257),
    as read from its /proc entries."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        if call[0] != "257" or state != "S":
            return False
        with open(f"/proc/{pid}/mem", "rb") as memory:
            memory.seek(int(call[2], 16))
            return memory.read(len(name) + 1) == name + b"\0"
    except (OSError, IndexError, ValueError):
        return False


class MissingDirectory(unittest.TestCase):
    """A directory missing on the way to "sign.out" is 3; a missing
    "sign.in" is 2, even when its directory is what is missing."""

    def test_sign_out_a_link_into_a_missing_directory(self):
        def link(directory):
            os.symlink("/nonexistent/dir/x", os.path.join(directory, "sign.out"))

        def still_the_link(directory):
            self.assertEqual(os.readlink(os.path.join(directory, "sign.out")),
                             "/nonexistent/dir/x")

        run = run_sign(THREE, prepare=link, inspect=still_the_link)
        check_run(self, run, 3, None, message(3, 1))

    def test_deleted_working_directory(self):
        # "sign.in" is opened first, and in a deleted directory no file can
        # be found: the run ends with 2 before "sign.out" is tried.
        run = run_sign(THREE, wrapper=shell('mkdir gone && cd gone && rmdir ../gone && '
                                            'exec "$@"'))
        check_run(self, run, 2, None, message(2, 1))

    @unittest.skipUnless(os.path.exists("/proc/self/syscall"), "needs /proc/PID/syscall")
    def test_working_directory_deleted_after_sign_in_is_opened(self):
        # "sign.in" is a FIFO: the program waits in its open until a writer
        # comes. Meanwhile the directory goes, and the writer opens the FIFO
        # through a descriptor kept for it.
        with tempfile.TemporaryDirectory(prefix="sign-") as place:
            directory = os.path.join(place, "run")
            os.mkdir(directory)
            fifo = os.path.join(directory, "sign.in")
            os.mkfifo(fifo)
            kept = os.open(fifo, os.O_PATH)
            program = subprocess.Popen([BINARY], cwd=directory, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            writer = None
            try:
                self.assertTrue(wait_for(lambda: blocked_opening(program.pid, b"sign.in")),
                                "the program never waited in the open of sign.in")
                os.unlink(fifo)
                os.rmdir(directory)
                writer = os.open(f"/proc/self/fd/{kept}", os.O_WRONLY)
                output, errors = program.communicate(timeout=20)
            finally:
                if program.poll() is None:
                    program.kill()
                    program.communicate()
                for fd in (writer, kept):
                    if fd is not None:
                        os.close(fd)
            self.assertEqual((program.returncode, mask(output), errors),
                             (3, message(3, 1), b""))
            self.assertEqual(os.listdir(place), [])


if __name__ == "__main__":
    unittest.main()
