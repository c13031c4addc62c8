"""Thousands of seeded random "sign.in" files of any bytes, each run through
the real program and compared with a model of what a user sees, written
from the rules of the input and of the divisibility test."""

import concurrent.futures
import os
import random
import unittest

from harness import SANITIZED, mask, message, run_sign

LF, CR, CTRL_Z = 10, 13, 26
LONGEST_LINE = 1000
RUNS = 1000 if SANITIZED else 3000


def lines_of(data: bytes):
    """The three lines the program reads: a Ctrl-Z ends the input, a line
    ends at LF, CR LF or a lone CR, and past the end every line is empty."""
    end = data.find(bytes([CTRL_Z]))
    if end >= 0:
        data = data[:end]
    lines, pos = [], 0
    while len(lines) < 3:
        start = pos
        while pos < len(data) and data[pos] not in (LF, CR):
            pos += 1
        lines.append(data[start:pos])
        if pos < len(data):
            pos += 2 if data[pos] == CR and data[pos + 1:pos + 2] == b"\n" else 1
    return lines


def c_div(a, b):
    """Division that truncates towards zero, and its remainder."""
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    return q, a - q * b


def verdict(line: bytes):
    """YES or NO for one line, or None where the run ends with 201."""
    if len(line) > LONGEST_LINE or len(line) < 3:
        return None
    digits = list(line)   # byte codes; a character's value is its code minus 48
    n = len(digits)
    while n >= 4:
        dropped = 5 * (digits[n - 1] - 48)
        n -= 1
        window = 10 * (digits[n - 2] - 48) + (digits[n - 1] - 48)
        if window < dropped:
            window += 100
            i = n - 3          # the digit in front of the window
            while i >= 0 and digits[i] == ord("0"):
                digits[i] = ord("9")
                i -= 1
            if i < 0:
                return None    # the borrow ran off the front
            digits[i] = (digits[i] - 1) % 256
        window -= dropped
        tens, units = c_div(window, 10)
        digits[n - 2] = (tens + 48) % 256
        digits[n - 1] = (units + 48) % 256
    value = sum(weight * (digits[k] - 48) for weight, k in ((100, 0), (10, 1), (1, 2)))
    return b"YES\r\n" if value % 17 == 0 else b"NO\r\n"


def model(data: bytes):
    """The exit status, masked standard output and "sign.out" of a run."""
    answers = b""
    for line in lines_of(data):
        line_answer = verdict(line)
        if line_answer is None:
            return 201, message(201, 2), answers
        answers += line_answer
    return 0, b"", answers


# Digits and line ends are common; every other byte, NUL and Ctrl-Z among
# them, turns up now and then.
WEIGHTS = [1.0] * 256
for digit in b"0123456789":
    WEIGHTS[digit] = 300.0
WEIGHTS[LF] = WEIGHTS[CR] = 40.0
WEIGHTS[CTRL_Z] = WEIGHTS[0] = 8.0
BYTES = list(range(256))
LINE_ENDS = [b"\n", b"\r\n", b"\r", b"\n\r", b"\r\r\n", b"", b"\x1a"]


def random_line(rng: random.Random) -> bytes:
    length = rng.choices([rng.randrange(3, 40), rng.randrange(0, 3), rng.randrange(990, 1011),
                          rng.randrange(0, 1200)], weights=[70, 8, 10, 12])[0]
    body = bytes(rng.choices(BYTES, weights=WEIGHTS, k=length))
    if rng.random() < 0.15:
        body = b"0" * rng.randrange(1, 6) + body
    elif rng.random() < 0.5:
        body = bytes([rng.randrange(49, 58)]) + body
    return body + rng.choices(LINE_ENDS, weights=[30, 30, 15, 5, 5, 5, 3])[0]


def random_input(rng: random.Random) -> bytes:
    """Any bytes at all now and then; mostly lines, the last one cut where
    the length drawn for the file ends."""
    if rng.random() < 0.1:
        length = rng.choice([0, 1, 2, 3, rng.randrange(5001)])
        return bytes(rng.choices(BYTES, k=length))
    out = b""
    limit = rng.randrange(5001)
    while len(out) < limit and rng.random() < 0.9:
        out += random_line(rng)
    return out[:limit]


def run_case(seed: int):
    data = random_input(random.Random(seed))
    run = run_sign(data)
    actual = (run.status, mask(run.stdout), run.sign_out, run.stderr)
    expected = model(data) + (b"",)
    return seed, data, actual, expected


class ModelOfTheRules(unittest.TestCase):
    def test_model_on_known_lines(self):
        # Lines whose answers are fixed by the rules, so that the model
        # itself is checked before it judges the program.
        for line, expected in [(b"187", b"YES\r\n"), (b"1009", b"NO\r\n"),
                               (b"0170", b"YES\r\n"), (b"0017", None),
                               (b"AAA", b"YES\r\n"), (b"103F", b"NO\r\n"),
                               (b"0/)", b"YES\r\n"), (b"12", None),
                               (b"17" * 500, b"YES\r\n"), (b"1" * 1001, None)]:
            self.assertEqual(verdict(line), expected, line[:20])
        self.assertEqual(lines_of(b"1\r\n2\n\r3\r4"), [b"1", b"2", b""])
        self.assertEqual(lines_of(b"12\x1a3\n45"), [b"12", b"", b""])
        for number in range(100, 100000, 7):
            self.assertEqual(verdict(str(number).encode()),
                             b"YES\r\n" if number % 17 == 0 else b"NO\r\n", number)


class RandomInputs(unittest.TestCase):
    def test_program_follows_the_model(self):
        seed = int(os.environ.get("SIGN_RANDOM_SEED", "20240917"))
        seeds = range(seed, seed + RUNS)
        statuses = {}
        workers = min(32, 2 * (os.cpu_count() or 2))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            for case_seed, data, actual, expected in pool.map(run_case, seeds):
                statuses[actual[0]] = statuses.get(actual[0], 0) + 1
                if actual != expected:
                    self.fail("seed %d, sign.in %r:\n got %r\nwant %r"
                              % (case_seed, data[:200], actual, expected))
        # Both endings must be well represented for the comparison to mean much.
        self.assertGreater(statuses.get(0, 0), RUNS // 20, statuses)
        self.assertGreater(statuses.get(201, 0), RUNS // 20, statuses)


if __name__ == "__main__":
    unittest.main()
