"""Random "sign.in" files of many shapes, each run through the real program
and compared with a model of what a user sees, written from the rules of the
input and of the divisibility test. Hypothesis draws the files and, when one
fails, shrinks it to a smallest failing "sign.in" and says how to replay it.

Hypothesis runs its examples one after another. So that a few thousand runs
of the program do not wait on each other, the search first only draws the
files; they are run several at a time and each run is compared with the
model. Only when one differs is the search made again with the same seed,
in earnest: each example takes its run from the first pass, the search
stops at the first that differs, and the files of its shrinking are run
there and then. In CI (CI=true) the search is derandomised and the
same every time; elsewhere SIGN_RANDOM_SEED chooses the seed and without it
each run of the test searches anew."""

import os
import random
import shlex
import sys
import time
import unittest
from collections import Counter

from harness import (CR, EMULATOR, FAILS, LF, NO, SANITIZED, YES, borrow_verdict, byte_verdict,
                     check_run, lines_of, model, needs, run_many, run_sign)

try:
    from hypothesis import given, note, seed, settings
    from hypothesis import strategies as st
except ImportError:
    given = None

# A run through an emulator costs several times a native one.
RUNS = 800 if SANITIZED or EMULATOR else 2500
IN_CI = os.environ.get("CI") == "true"
CHOSEN_SEED = os.environ.get("SIGN_RANDOM_SEED")
# What the search depends on besides its seed, which a replay must set as
# this run had it.
REPLAYED = ("SIGN_BINARY", "SIGN_EMULATOR", "SIGN_SANITIZED", "SIGN_TARGET_OS")


def replay_command(search_seed) -> str:
    """The command that makes this search again, in tests/e2e, with the
    interpreter that runs this one: another python3 on the PATH may lack
    Hypothesis and skip the test."""
    settings = ["CI=true"] if search_seed is None else ["SIGN_RANDOM_SEED=%d" % search_seed]
    settings += ["%s=%s" % (name, shlex.quote(os.environ[name])) for name in REPLAYED
                 if name in os.environ]
    return " ".join(settings + [shlex.quote(sys.executable), "-m unittest test_random"])


def progress(what: str):
    """A line on how far the test is, for the minute it may take."""
    sys.stderr.write("test_random: %s\n" % what)
    sys.stderr.flush()


def printf_command(data: bytes) -> str:
    """A shell command that writes these bytes to "sign.in"."""
    plain = set(b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ +-.,:;_=/")
    named = {CR: "\\r", LF: "\\n"}
    text = "".join(chr(b) if b in plain else named.get(b, "\\%03o" % b) for b in data)
    return "printf '%s' > sign.in" % text


if given is not None:
    SETTINGS = dict(max_examples=RUNS, deadline=None, database=None, print_blob=True)
    settings.register_profile("ci", derandomize=True, **SETTINGS)
    settings.register_profile("search", **SETTINGS)
    settings.load_profile("ci" if IN_CI else "search")

    def weighted(*choices):
        """A list to draw from in which each choice stands as often as its
        weight; a draw from it shrinks towards the first."""
        return st.sampled_from([choice for weight, choice in choices for _ in range(weight)])

    def exactly(length):
        """Any bytes of this length, drawn at once: a list of bytes costs a
        draw for each."""
        return st.binary(min_size=length, max_size=length)

    # Mostly ordinary lengths; too short to test, around the longest line,
    # and anything up to well past it now and then.
    LENGTHS = weighted((7, (3, 40)), (1, (0, 2)), (1, (990, 1010)), (1, (0, 1200)))
    LEADING_ZEROS = weighted((14, 0), *((1, zeros) for zeros in range(1, 7)))
    REPLACEMENTS = weighted((8, 0), (1, 1), (1, 3))
    # LF CR and CR CR LF leave an empty line behind them.
    LINE_ENDS = weighted((30, b"\r\n"), (30, b"\n"), (15, b"\r"), (5, b"\n\r"), (5, b"\r\r\n"),
                         (5, b""), (3, b"\x1a"))
    # Three lines mostly, fewer or more now and then.
    LINE_COUNTS = weighted((8, 3), (1, 0), (1, 1), (1, 2), (1, 4), (1, 5))

    @st.composite
    def lines(draw) -> bytes:
        """A line of digits, the first not 0, now and then with leading
        zeros or any byte in place of a digit, and one of the line ends (none
        and Ctrl-Z among them)."""
        length = draw(st.integers(*draw(LENGTHS)))
        body = bytes(48 + byte % 10 for byte in draw(exactly(length)))
        if body:
            body = bytes([49 + draw(st.integers(0, 8))]) + body[1:]
        for _ in range(draw(REPLACEMENTS)):
            position = draw(st.integers(0, max(length - 1, 0)))
            body = body[:position] + draw(exactly(1)) + body[position + 1:]
        return b"0" * draw(LEADING_ZEROS) + body + draw(LINE_ENDS)

    @st.composite
    def sign_ins(draw) -> bytes:
        """Lines, the file cut short now and then; any bytes at all in one
        file of eight."""
        if draw(st.integers(0, 7)) == 7:
            return draw(exactly(draw(st.integers(0, 5000))))
        data = b"".join(draw(lines()) for _ in range(draw(LINE_COUNTS)))
        if draw(st.integers(0, 3)) == 3:
            data = data[:draw(st.integers(0, len(data)))]
        return data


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

    def test_model_agrees_with_the_borrow_rule(self):
        # On lines of digits the step-by-step model and the rule in whole
        # numbers must agree, leading zeros and failing borrows included.
        rng = random.Random(17)
        lines = [b"%04d" % n for n in range(10000)]
        lines += [b"0" * rng.randint(0, 4) + str(rng.randrange(10 ** 40)).encode()
                  for _ in range(500)]
        for line in lines:
            self.assertEqual(byte_verdict(line), borrow_verdict(line), line)


@needs("Hypothesis for %s (Debian's python3-hypothesis)" % sys.executable, given is not None)
class RandomInputs(unittest.TestCase):
    def test_program_follows_the_model(self):
        statuses = Counter()
        if CHOSEN_SEED is not None:
            search_seed = int(CHOSEN_SEED)
        elif IN_CI:
            search_seed = None
        else:
            search_seed = random.SystemRandom().randrange(2 ** 32)
        replay = replay_command(search_seed)
        # The files of the first pass, then their runs; a derandomised
        # search takes its seed from the test function, so both passes
        # call the same one.
        drawn = []
        runs = None

        @given(sign_ins())
        def follows_the_model(sign_in):
            if runs is None:
                drawn.append(sign_in)
                return
            run = runs.get(sign_in) or run_sign(sign_in)
            try:
                check_run(self, run, *model(sign_in))
            except AssertionError:
                note("the same search again, in tests/e2e: " + replay)
                note("this sign.in by hand: " + printf_command(sign_in))
                raise

        search = follows_the_model if search_seed is None else seed(search_seed)(follows_the_model)
        started = time.monotonic()
        progress("drawing %d files (%s)" % (RUNS, "derandomised" if search_seed is None else
                                            "seed %d" % search_seed))
        search()
        files = list(dict.fromkeys(drawn))
        progress("running the program on the %d different ones, several at a time" % len(files))
        runs = dict(zip(files, run_many(files)))
        differing = []
        for sign_in in drawn:
            statuses[runs[sign_in].status] += 1
            try:
                check_run(self, runs[sign_in], *model(sign_in))
            except AssertionError:
                differing.append(sign_in)
        if differing:
            # The search again, in earnest, finds the first of them and
            # shrinks it.
            progress("%d runs differ from the model: shrinking the first" % len(differing))
            search()
            self.fail("the search again found no fault in %s; to replay: %s"
                      % (printf_command(differing[0]), replay))
        progress("every run as the model says, in %.0f s; to replay: %s"
                 % (time.monotonic() - started, replay))
        # Both endings must be well represented for the comparison to mean much.
        self.assertGreater(statuses[0], RUNS // 20, statuses)
        self.assertGreater(statuses[201], RUNS // 20, statuses)


if __name__ == "__main__":
    unittest.main()
