"""Prints why each test of the last CTest run was skipped, after CTest's own
summary, which names a skipped test but not its reason:

    python3 skip_reasons.py BUILD_DIR/Testing/Temporary/LastTest.log

A reason is read from the test's output, in the form each kind of test
gives it: unittest's "... skipped 'REASON'", GoogleTest's message between
"Skipped" and "[  SKIPPED ]", or a line "skipped: REASON" from a script.
A module of end-to-end tests that passed with some of its tests or their
cases skipped says so in its last line (run_module.py); its skipped cases
are listed apart, by name, with their reasons. A failed test is left out:
CTest shows its whole output already. CTest runs this while the run's log
is still LastTest.log.tmp, so that one is read where it is there."""

import os
import re
import sys

BLOCK = re.compile(r"^\d+/\d+ Testing: (.+)$", re.M)
OUTPUT = re.compile(r"^Output:\n-+\n(.*?)^<end of output>$(.*)", re.M | re.S)
UNITTEST = re.compile(r"^\s*(\S+) .*\.\.\. skipped (['\"])(.*)\2$", re.M)
GOOGLETEST = re.compile(r": Skipped\n(.*?)^\[  SKIPPED \]", re.M | re.S)
SCRIPT = re.compile(r"^skipped: (.*)$", re.M)
PASSED_IN_PART = re.compile(r"^\S+: passed, with tests skipped: ", re.M)


def reasons(output: str) -> list:
    found = [reason for _, _, reason in UNITTEST.findall(output)]
    found += [message.strip().replace("\n", " ") for message in GOOGLETEST.findall(output)]
    found += SCRIPT.findall(output)
    return list(dict.fromkeys(reason for reason in found if reason))


def skipped_cases(output: str) -> list:
    """Each reason of a module that passed in part, after the names of the
    cases it skipped."""
    cases = {}
    for name, _, reason in UNITTEST.findall(output):
        cases.setdefault(reason, []).append(name)
    return ["%s: %s" % (", ".join(dict.fromkeys(names)), reason) for reason, names in cases.items()]


def main(log_path: str):
    if os.path.exists(log_path + ".tmp"):
        log_path += ".tmp"
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            log = f.read()
    except OSError:
        return
    starts = list(BLOCK.finditer(log))
    shown = []
    in_part = []
    for start, following in zip(starts, starts[1:] + [None]):
        block = log[start.end():following.start() if following else len(log)]
        parts = OUTPUT.search(block)
        if parts is None or "Test Failed." in parts.group(2):
            continue
        output = parts.group(1)
        if PASSED_IN_PART.search(output):
            in_part += ["  %s: %s" % (start.group(1), case) for case in skipped_cases(output)]
            continue
        for reason in reasons(output):
            shown.append("  %s: %s" % (start.group(1), reason))
    if shown:
        print("Why tests were skipped:")
        print("\n".join(sorted(shown)))
    if in_part:
        print("Cases skipped in tests that passed, and why:")
        print("\n".join(sorted(in_part)))


if __name__ == "__main__":
    main(sys.argv[1])
