"""The answer for each kind of line, against oracles that do not share the
program's arithmetic: Python's own int(line) % 17, and the borrow rule in
whole numbers for where a line that begins with "0" makes the borrow run off
the front."""

import random
import unittest

from harness import (FAILS, NO, YES, answer, borrow_verdict, check_run, check_table, digits,
                     message, run_many)


def batches(lines: list):
    """Packs lines three to a run, a failing line always last in its run so
    that every line is answered or fails on its own. A short final run is
    filled up with 000."""
    runs, current = [], []
    for line in lines:
        current.append(line)
        if len(current) == 3 or borrow_verdict(line) is FAILS:
            runs.append(current)
            current = []
    if current:
        runs.append(current + [b"000"] * (3 - len(current)))
    return runs


def expected(run_lines: list):
    answers = [borrow_verdict(line) for line in run_lines]
    if answers[-1] is FAILS:
        return 201, b"".join(answers[:-1]), message(201, 2)
    return 0, b"".join(answers), b""


# Each line stands second, between 187 (YES) and 170 (YES).
# (line, answer or FAILS)
EXAMPLES = [
    (b"187", YES), (b"000", YES), (b"017", YES), (b"986", YES),
    (b"1003", YES), (b"10013", YES), (b"100011", YES),
    (b"123", NO), (b"999", NO), (b"1000", NO), (b"1009", NO), (b"10009", NO),
    (b"0000", YES), (b"00000", YES), (b"0100", NO), (b"0170", YES),
    (b"0009", FAILS), (b"0017", FAILS), (b"0187", FAILS), (b"00017", FAILS),
    # Other characters take part with their code minus 48.
    (b"AAA", YES), (b"abc", NO),
    (b" 187", NO), (b"187 ", NO), (b"+187", NO), (b"-187", NO),
    (b"\x00\x00\x00", NO), (b"\t\t\t", NO), (b"\xff\xff\xff", NO),
    (b"103F", NO), (b"0/)", YES),
    # A group of eight with a byte whose high half is 2 is no group of
    # digits: '/' counted as 15 would make a multiple of 17.
    (b"4625282/", NO),
    # Too short to test, too long to hold.
    (b"", FAILS), (b"7", FAILS), (b"17", FAILS), (b"1" * 1001, FAILS),
    # The longest lines: all zeros; one borrow that passes 997 zeros to
    # reach the leading 1; a long multiple of 17.
    (b"0" * 1000, YES), (b"1" + b"0" * 998 + b"9", answer(b"1" + b"0" * 998 + b"9")),
    (b"17" * 500, answer(b"17" * 500)), (b"9" * 1000, answer(b"9" * 1000)),
]


def label(lines: list) -> str:
    return " ".join(line[:20].decode("latin-1") + ("..." if len(line) > 20 else "")
                    for line in lines)


def answered(run_lines: list):
    return 0, b"".join(answer(line) for line in run_lines), b""


class LineRuns(unittest.TestCase):
    def check_runs(self, runs: list, expect):
        """Runs each list of three lines and checks it against
        expect(lines)."""
        done = run_many([b"\r\n".join(lines) + b"\r\n" for lines in runs])
        check_table(self, [(label(lines), lines, run) for lines, run in zip(runs, done)],
                    lambda lines, run: check_run(self, run, *expect(lines)))


class NumberTest(LineRuns):

    def test_examples(self):
        def check(line, result, run):
            if result is FAILS:
                check_run(self, run, 201, YES, message(201, 2))
            else:
                check_run(self, run, 0, YES + result + YES)

        runs = run_many([b"187\r\n" + line + b"\r\n170\r\n" for line, _ in EXAMPLES])
        check_table(self, [("%s (%d characters)" % (label([line]), len(line)), line, result, run)
                           for (line, result), run in zip(EXAMPLES, runs)], check)

    def test_examples_agree_with_the_model(self):
        for line, result in EXAMPLES:
            if line.isdigit() and 3 <= len(line) <= 1000:
                self.assertEqual(borrow_verdict(line), result, line[:20])

    def test_the_model_fails_225_four_digit_lines(self):
        with_zero = [b"%04d" % n for n in range(1000)]
        self.assertEqual(sum(borrow_verdict(line) is FAILS for line in with_zero), 225)

    def test_every_three_digit_line(self):
        self.check_runs(batches([b"%03d" % n for n in range(1000)]), expected)

    def test_lines_that_begin_with_zeros(self):
        rng = random.Random(1700)
        lines = []
        for _ in range(300):
            zeros = rng.randint(1, 6)
            rest = rng.randint(1, 12)
            lines.append(b"0" * zeros + bytes(rng.choice(b"0123456789") for _ in range(rest)))
        self.check_runs(batches([line for line in lines if len(line) >= 3]), expected)

    def test_long_random_numbers(self):
        rng = random.Random(17)
        lines = [digits(rng, rng.randint(4, 1000)) for _ in range(900)]
        self.check_runs([lines[i:i + 3] for i in range(0, 900, 3)], answered)


class EveryFourDigitLine(LineRuns):
    """Every line of four digits, a thousand to a test: where each run is
    slow, as under Wine, CTest runs each thousand as a test of its own and
    so tells how far they are."""


def every_line_from(first: int):
    return lambda self: self.check_runs(
        batches([b"%04d" % n for n in range(first, first + 1000)]), expected)


for thousand in range(0, 10000, 1000):
    setattr(EveryFourDigitLine, "test_from_%04d" % thousand, every_line_from(thousand))


if __name__ == "__main__":
    unittest.main()
