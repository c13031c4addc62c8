"""The system calls of a successful run, traced with strace: the program's
own calls and nothing else, so no heap, no memory mapped and no state of a
C library's start-up; the two files and no other are opened, with their
exact flags, "sign.in" is read 256
bytes at a time up to the third line's end and no further, "sign.out" gets
all its bytes in one write at its close, and the console gets nothing."""

import os
import random
import re
import subprocess
import tempfile
import unittest

from harness import (ALL_ANSWERS, LOOK_CALL, OPEN_FLAGS_OF_THE_WORD_SIZE, SANITIZED, STRACE, THREE,
                     answer, cannot_run, check_run, digits, directory_named, message,
                     needs_call_names, needs_native_linux, needs_tool, run_sign)

# name(arguments) = result; -s 0 leaves every data buffer as ""...
CALL = re.compile(r"^(\w+)\((.*)\)\s+= (-?\d+|\?)")
OPENS = {"open", "openat", "openat2", "creat", "open_by_handle_at"}
WRITES = {"write", "writev", "pwrite64", "pwritev", "pwritev2", "sendfile", "splice"}
READS = {"read", "readv", "pread64", "preadv", "preadv2"}
# Every call the program makes in a good run: the look at each standard
# descriptor and at each file, the signals held back, the opens with their
# lock and the emptying of "sign.out", the reads, the write, the closes and
# the end of the process.
OWN_CALLS = {LOOK_CALL, "rt_sigprocmask", "openat", "flock", "ftruncate", "read", "write",
             "close", "exit_group"}


def traced_run(sign_in, prepare=None):
    """Runs the program under strace; returns the run and its calls as
    (name, arguments, result) in order, the program's own execve left out."""
    with tempfile.TemporaryDirectory(prefix="sign-trace-") as place:
        trace = os.path.join(place, "trace")
        run = run_sign(sign_in, wrapper=(STRACE, "-qq", "-s", "0", "-o", trace), prepare=prepare)
        with open(trace) as f:
            lines = f.read().splitlines()
    calls = []
    for line in lines:
        found = CALL.match(line)
        if found is None:
            raise AssertionError(f"unparsed trace line: {line}")
        name, arguments, result = found.groups()
        if name != "execve":
            calls.append((name, arguments, result))
    return run, calls


@needs_native_linux("strace traces the program's Linux system calls")
@needs_tool("strace")
@needs_call_names()
@unittest.skipIf(SANITIZED, "the sanitizers' run-time makes calls of its own")
class SystemCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        probe = subprocess.run([STRACE, "-o", os.devnull, "true"], capture_output=True)
        if probe.returncode != 0:
            cannot_run("strace cannot trace here: " + probe.stderr.decode())
        rng = random.Random(17)
        cls.lines = [digits(rng, 1000) for _ in range(3)]
        cls.lines[0] = b"%d" % (int(cls.lines[0]) // 17 * 17)
        cls.sign_in = b"".join(line + b"\r\n" for line in cls.lines)
        cls.sign_out = b"".join(answer(line) for line in cls.lines)

    def check_trace(self, sign_in):
        run, calls = traced_run(sign_in)
        check_run(self, run, 0, self.sign_out)
        self.assertEqual({name for name, _, _ in calls} - OWN_CALLS, set())
        self.assertEqual(calls[-1][0], "exit_group")

        # The two files and no other, neither to pass to a program run later
        # nor to become a controlling terminal, nor followed as links until
        # the link's owner has been looked at.
        opens = [(arguments.split(", "), result) for name, arguments, result in calls
                 if name in OPENS]
        self.assertEqual([(where, path, set(flags.split("|")), mode)
                          for (where, path, flags, *mode), _ in opens],
                         [("AT_FDCWD", '"sign.in"',
                           {"O_RDONLY", "O_NOCTTY", "O_NOFOLLOW", "O_CLOEXEC"}
                           | OPEN_FLAGS_OF_THE_WORD_SIZE, []),
                          ("AT_FDCWD", '"sign.out"',
                           {"O_WRONLY", "O_CREAT", "O_NOCTTY", "O_NOFOLLOW", "O_CLOEXEC"}
                           | OPEN_FLAGS_OF_THE_WORD_SIZE, ["0666"])])
        paths = [arguments[1].strip('"') for arguments, _ in opens]
        fd = {path: int(result) for path, (_, result) in zip(paths, opens)}

        def on(fd_number, names):
            return [(i, name, arguments, int(result)) for i, (name, arguments, result)
                    in enumerate(calls) if name in names
                    and arguments.split(",")[0] == str(fd_number)]

        # 256 bytes a call, up to the read that holds the third line's end.
        reads = on(fd["sign.in"], READS)
        self.assertEqual({(name, arguments.split(",")[-1].strip()) for _, name, arguments, _
                          in reads}, {("read", "256")})
        third_line_end = len(self.sign_in)
        self.assertEqual(len(reads), -(-third_line_end // 256))
        self.assertEqual(sum(got for *_, got in reads), min(len(sign_in), 256 * len(reads)))

        # One write of every byte, right before the close of "sign.out".
        writes = on(fd["sign.out"], WRITES)
        self.assertEqual([(name, got) for _, name, _, got in writes],
                         [("write", len(self.sign_out))])
        closes = on(fd["sign.out"], {"close"})
        self.assertEqual(len(closes), 1)
        between = [call[0] for call in calls[writes[0][0] + 1:closes[0][0]]]
        self.assertNotIn("write", between)
        self.assertGreater(writes[0][0], reads[-1][0])

        self.assertEqual(on(1, WRITES) + on(2, WRITES), [])

    def test_three_lines_of_1000_digits(self):
        self.assertEqual(len(self.sign_in), 3006)
        self.check_trace(self.sign_in)

    def test_nothing_after_the_third_line_is_read(self):
        # Two more 256-byte blocks of lines that must stay unread.
        self.check_trace(self.sign_in + b"1" * 510 + b"\r\n" + b"2" * 510 + b"\r\n")

    def test_each_file_is_looked_at_once(self):
        # What CONTRIBUTING.md lists, call for call: each standard descriptor and
        # each file is looked at once, when it is taken, and not again when
        # a stream asks whether it is a character device.
        run, calls = traced_run(THREE)
        check_run(self, run, 0, ALL_ANSWERS)
        self.assertEqual([name for name, _, _ in calls],
                         [LOOK_CALL] * 3 + ["rt_sigprocmask"]
                         + ["openat", LOOK_CALL, "flock"]
                         + ["openat", LOOK_CALL, "flock", "ftruncate"]
                         + ["read", "close", "write", "close", "exit_group"])

    def test_a_refused_open_closes_its_descriptor(self):
        # "sign.in" a directory opens; the look at what it opened finds the
        # directory, and the descriptor is closed before the run ends.
        run, calls = traced_run(None, prepare=directory_named("sign.in"))
        check_run(self, run, 5, None, message(5, 1))
        opened = next(i for i, (name, arguments, _) in enumerate(calls)
                      if name == "openat" and '"sign.in"' in arguments)
        fd = calls[opened][2]
        self.assertEqual([(name, arguments.split(",")[0], "S_IFDIR" in arguments)
                          for name, arguments, _ in calls[opened + 1:opened + 3]],
                         [(LOOK_CALL, fd, True), ("close", fd, False)])
        self.assertEqual([name for name, arguments, _ in calls
                          if arguments.split(",")[0] == fd], [LOOK_CALL, "close"])


if __name__ == "__main__":
    unittest.main()
