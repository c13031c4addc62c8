"""The answer for each kind of line, against oracles that do not share the
program's arithmetic: Python's own int(line) % 17, and a plain model of where
a line that begins with "0" makes the borrow run off the front."""

import random
import unittest

from harness import answer, check_run, message, run_many, run_sign

FAILS = None  # the line ends the run with 201


def verdict(line: bytes):
    """The borrow rule on a line of digits: each step turns the number
    10*r + d into r - 5*d, written back with as many digits as r had. When
    r < 5*d the program's borrow finds only zeros in front of its two-digit
    window (r < 45 means every digit in front of the last two is 0) and the
    run ends with 201. Three digits left are tested directly."""
    while len(line) >= 4:
        r, d = int(line[:-1]), line[-1] - 48
        if r < 5 * d:
            return FAILS
        line = b"%0*d" % (len(line) - 1, r - 5 * d)
    return answer(line)


def batches(lines: list):
    """Packs lines three to a run, a failing line always last in its run so
    that every line is answered or fails on its own. A short final run is
    filled up with 000."""
    runs, current = [], []
    for line in lines:
        current.append(line)
        if len(current) == 3 or verdict(line) is FAILS:
            runs.append(current)
            current = []
    if current:
        runs.append(current + [b"000"] * (3 - len(current)))
    return runs


def expected(run_lines: list):
    answers = [verdict(line) for line in run_lines]
    if answers[-1] is FAILS:
        return 201, b"".join(answers[:-1]), message(201, 2)
    return 0, b"".join(answers), b""


# Each line stands second, between 187 (YES) and 170 (YES).
# (line, answer or FAILS)
EXAMPLES = [
    (b"187", b"YES\r\n"), (b"000", b"YES\r\n"), (b"017", b"YES\r\n"), (b"986", b"YES\r\n"),
    (b"1003", b"YES\r\n"), (b"10013", b"YES\r\n"), (b"100011", b"YES\r\n"),
    (b"123", b"NO\r\n"), (b"999", b"NO\r\n"), (b"1000", b"NO\r\n"), (b"1009", b"NO\r\n"),
    (b"10009", b"NO\r\n"),
    (b"0000", b"YES\r\n"), (b"00000", b"YES\r\n"), (b"0100", b"NO\r\n"), (b"0170", b"YES\r\n"),
    (b"0009", FAILS), (b"0017", FAILS), (b"0187", FAILS), (b"00017", FAILS),
    # Other characters take part with their code minus 48.
    (b"AAA", b"YES\r\n"), (b"abc", b"NO\r\n"),
    (b" 187", b"NO\r\n"), (b"187 ", b"NO\r\n"), (b"+187", b"NO\r\n"), (b"-187", b"NO\r\n"),
    (b"\x00\x00\x00", b"NO\r\n"), (b"\t\t\t", b"NO\r\n"), (b"\xff\xff\xff", b"NO\r\n"),
    (b"103F", b"NO\r\n"), (b"0/)", b"YES\r\n"),
    # Too short to test, too long to hold.
    (b"", FAILS), (b"7", FAILS), (b"17", FAILS), (b"1" * 1001, FAILS),
    # The longest lines: all zeros; one borrow that passes 997 zeros to
    # reach the leading 1; a long multiple of 17.
    (b"0" * 1000, b"YES\r\n"), (b"1" + b"0" * 998 + b"9", answer(b"1" + b"0" * 998 + b"9")),
    (b"17" * 500, answer(b"17" * 500)), (b"9" * 1000, answer(b"9" * 1000)),
]


class NumberTest(unittest.TestCase):
    def check_lines(self, lines: list):
        runs = batches(lines)
        for run_lines, run in zip(runs, run_many([b"\r\n".join(r) + b"\r\n" for r in runs])):
            with self.subTest(lines=run_lines):
                check_run(self, run, *expected(run_lines))

    def test_examples(self):
        runs = run_many([b"187\r\n" + line + b"\r\n170\r\n" for line, _ in EXAMPLES])
        for (line, result), run in zip(EXAMPLES, runs):
            with self.subTest(line=line[:20], length=len(line)):
                if result is FAILS:
                    check_run(self, run, 201, b"YES\r\n", message(201, 2))
                else:
                    check_run(self, run, 0, b"YES\r\n" + result + b"YES\r\n")

    def test_examples_agree_with_the_model(self):
        for line, result in EXAMPLES:
            if line.isdigit() and 3 <= len(line) <= 1000:
                self.assertEqual(verdict(line), result, line[:20])

    def test_every_three_digit_line(self):
        self.check_lines([b"%03d" % n for n in range(1000)])

    def test_every_four_digit_line(self):
        with_zero = [b"%04d" % n for n in range(1000)]
        self.assertEqual(sum(verdict(line) is FAILS for line in with_zero), 225)
        self.check_lines([b"%04d" % n for n in range(10000)])

    def test_lines_that_begin_with_zeros(self):
        rng = random.Random(1700)
        lines = []
        for _ in range(300):
            zeros = rng.randint(1, 6)
            rest = rng.randint(1, 12)
            lines.append(b"0" * zeros + bytes(rng.choice(b"0123456789") for _ in range(rest)))
        self.check_lines([line for line in lines if len(line) >= 3])

    def test_long_random_numbers(self):
        rng = random.Random(17)
        lines = [bytes([rng.choice(b"123456789")]) +
                 bytes(rng.choice(b"0123456789") for _ in range(rng.randint(3, 999)))
                 for _ in range(900)]
        runs = run_many([b"\r\n".join(lines[i:i + 3]) + b"\r\n" for i in range(0, 900, 3)])
        for i, run in enumerate(runs):
            group = lines[3 * i:3 * i + 3]
            with self.subTest(lengths=[len(line) for line in group]):
                check_run(self, run, 0, b"".join(answer(line) for line in group))


if __name__ == "__main__":
    unittest.main()
