"""Thousands of seeded random "sign.in" files of any bytes, each run through
the real program and compared with a model of what a user sees, written
from the rules of the input and of the divisibility test."""

import concurrent.futures
import os
import random
import unittest

from harness import (CR, CTRL_Z, FAILS, LF, NO, SANITIZED, YES, byte_verdict, lines_of, mask,
                     model, run_sign)

RUNS = 1000 if SANITIZED else 3000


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
    status, sign_out, stdout = model(data)
    expected = (status, stdout, sign_out, b"")
    return seed, data, actual, expected


class ModelOfTheRules(unittest.TestCase):
    def test_model_on_known_lines(self):
        # Lines whose answers are fixed by the rules, so that the model
        # itself is checked before it judges the program.
        for line, expected in [(b"187", YES), (b"1009", NO), (b"0170", YES), (b"0017", FAILS),
                               (b"AAA", YES), (b"103F", NO), (b"0/)", YES), (b"12", FAILS),
                               (b"17" * 500, YES), (b"1" * 1001, FAILS)]:
            self.assertEqual(byte_verdict(line), expected, line[:20])
        self.assertEqual(lines_of(b"1\r\n2\n\r3\r4"), [b"1", b"2", b""])
        self.assertEqual(lines_of(b"12\x1a3\n45"), [b"12", b"", b""])
        for number in range(100, 100000, 7):
            self.assertEqual(byte_verdict(str(number).encode()),
                             YES if number % 17 == 0 else NO, number)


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
