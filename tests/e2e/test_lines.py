"""How "sign.in" is cut into lines: the three line ends, a missing last line
end, Ctrl-Z, NUL bytes, line ends that straddle the 256-byte refills, and
what lies past the end of the file or after the third line, which a FIFO
whose writer stays shows is never waited for."""

import os
import random
import subprocess
import tempfile
import unittest

from harness import (ALL_ANSWERS, BINARY, EMULATOR, NO, YES, answer, check_run, check_table,
                     digits, file_bytes, message, needs_linux, run_sign)
from processes import started, wait_for_end


def failed_after(answers: bytes):
    """A run that ends with 201 inside the number test after these answers."""
    return 201, answers, message(201, 2)


def succeeded(answers: bytes):
    return 0, answers, b""


# (name, sign.in, (status, sign.out, masked stdout))
ROWS = [
    ("LF", b"187\n1000\n170\n", succeeded(ALL_ANSWERS)),
    ("CR LF", b"187\r\n1000\r\n170\r\n", succeeded(ALL_ANSWERS)),
    ("lone CR", b"187\r1000\r170\r", succeeded(ALL_ANSWERS)),
    ("all three mixed", b"187\r1000\n170\r\n", succeeded(ALL_ANSWERS)),
    ("no line end after the last line", b"187\n1000\n170", succeeded(ALL_ANSWERS)),
    ("a last line of 1000 digits without a line end", b"187\n1000\n" + b"17" * 500,
     succeeded(YES + NO + answer(b"17" * 500))),
    ("LF CR leaves an empty second line", b"187\n\r170\n1000\n", failed_after(YES)),
    ("CR CR LF leaves an empty second line", b"187\r\r\n170\n1000\n", failed_after(YES)),
    ("CR CR leaves an empty second line", b"187\r\r170\n1000\n", failed_after(YES)),
    ("LF LF leaves an empty second line", b"187\n\n170\n1000\n", failed_after(YES)),
    ("an empty file", b"", failed_after(b"")),
    ("one line, then the end of the file", b"187\n", failed_after(YES)),
    ("two lines, then the end of the file", b"187\n1000", failed_after(YES + NO)),
    # The characters in front of a Ctrl-Z form the line; nothing after it
    # is read, so the next line is empty even though text follows.
    ("Ctrl-Z ends the second line", b"187\n170\x1a1000\n170\n", failed_after(YES + YES)),
    ("Ctrl-Z at the start of the third line", b"187\n1000\n\x1a170\n", failed_after(YES + NO)),
    ("Ctrl-Z in front of a line end", b"187\n170\x1a\n170\n", failed_after(YES + YES)),
    ("Ctrl-Z first of all", b"\x1a187\n1000\n170\n", failed_after(b"")),
    # A NUL is a character of value -48: 1*100 + 5*10 - 48 = 102 = 6*17, and
    # 1*100 - 48*10 + 6 = -374 = -22*17. Ending the line there would leave
    # two or one characters and fail.
    ("a NUL as the last character", b"15\x00\n1\x006\n187\n", succeeded(YES + YES + YES)),
    ("a NUL line after a NUL line", b"\x00\x00\x00\n\x00\n187\n", failed_after(NO)),
    ("lines after the third are never read",
     b"187\n1000\n170\n\n" + b"9" * 5000 + b"\n\x1a\x00", succeeded(ALL_ANSWERS)),
]


def straddling(first_end: bytes, at: int, rng: random.Random):
    """A "sign.in" whose first line end `first_end` starts at file offset
    `at`, with two more lines behind it, and the answers it must give."""
    lines = [digits(rng, at), digits(rng, 20), digits(rng, 30)]
    sign_in = lines[0] + first_end + lines[1] + b"\r\n" + lines[2] + b"\r\n"
    return sign_in, b"".join(answer(line) for line in lines)


class LineRules(unittest.TestCase):
    def test_rows(self):
        check_table(self, ROWS, lambda sign_in, expected: check_run(
            self, run_sign(sign_in), *expected))

    def test_line_ends_at_the_refill_boundaries(self):
        # Bytes 0..255 come with the first refill and 256.. with the second:
        # a CR at 255 has its LF at 256.
        rng = random.Random(256)
        rows = [("%r from byte %d" % (end, at), *straddling(end, at, rng))
                for at in (253, 254, 255, 256, 257) for end in (b"\r\n", b"\r", b"\n")]
        check_table(self, rows, lambda sign_in, answers: check_run(
            self, run_sign(sign_in), 0, answers))

    def test_line_end_at_the_second_refill_boundary(self):
        # A second line that ends with CR at 511 and LF at 512.
        rng = random.Random(512)
        lines = [digits(rng, 300), digits(rng, 511 - 302), digits(rng, 40)]
        sign_in = b"\r\n".join(lines) + b"\r\n"
        self.assertEqual(sign_in[511:513], b"\r\n")
        check_run(self, run_sign(sign_in), 0, b"".join(answer(line) for line in lines))

    def test_empty_line_at_the_refill_boundary(self):
        # LF at 255 then CR at 256 are two line ends, and a CR that is the
        # file's last byte, at 255, ends the line with the file.
        rng = random.Random(255)
        first = digits(rng, 255)
        check_table(self, [("LF CR", first + b"\n\r187\n170\n"), ("CR at the end", first + b"\r")],
                    lambda sign_in: check_run(self, run_sign(sign_in),
                                              *failed_after(answer(first))))


@needs_linux("the program waits in a Linux read of a FIFO")
class ThirdLineFromAFifo(unittest.TestCase):
    """A third line's end is known at its first byte, a lone CR as well as
    LF and CR LF: the run answers and ends without reading further, while
    the writer of a FIFO "sign.in" still holds it and has written nothing
    more."""

    def test_the_run_ends_while_the_writer_holds_the_fifo(self):
        rows = [(f"the third line ended by {end!r}", b"187\n1000\n170" + end)
                for end in (b"\n", b"\r\n", b"\r")]

        def check(sign_in):
            with tempfile.TemporaryDirectory(prefix="sign-") as directory:
                fifo = os.path.join(directory, "sign.in")
                os.mkfifo(fifo)
                with started([*EMULATOR, BINARY], cwd=directory, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE) as program, \
                        open(fifo, "wb", buffering=0) as writer:
                    writer.write(sign_in)
                    output, errors = wait_for_end(program, 20)
                sign_out = file_bytes(os.path.join(directory, "sign.out"))
            self.assertEqual((program.returncode, output, errors, sign_out),
                             (0, b"", b"", ALL_ANSWERS))

        check_table(self, rows, check)


if __name__ == "__main__":
    unittest.main()
