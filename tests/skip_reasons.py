"""Prints why each test of the last CTest run was skipped, after CTest's own
summary, which names a skipped test but not its reason:

    python3 skip_reasons.py BUILD_DIR/Testing/Temporary/LastTest.log

A reason is read from the test's output, in the form each kind of test
gives it: unittest's "... skipped 'REASON'", GoogleTest's message between
"Skipped" and "[  SKIPPED ]", or a line "skipped: REASON" from a script.
A failed test is left out: CTest shows its whole output already. CTest
runs this while the run's log is still LastTest.log.tmp, so that one is read
where it is there."""

import os
import re
import sys

BLOCK = re.compile(r"^\d+/\d+ Testing: (.+)$", re.M)
OUTPUT = re.compile(r"^Output:\n-+\n(.*?)^<end of output>$(.*)", re.M | re.S)
UNITTEST = re.compile(r"^\s*\S+ .*\.\.\. skipped (['\"])(.*)\1$", re.M)
GOOGLETEST = re.compile(r": Skipped\n(.*?)^\[  SKIPPED \]", re.M | re.S)
SCRIPT = re.compile(r"^skipped: (.*)$", re.M)


def reasons(output: str) -> list:
    found = [reason for _, reason in UNITTEST.findall(output)]
    found += [message.strip().replace("\n", " ") for message in GOOGLETEST.findall(output)]
    found += SCRIPT.findall(output)
    return list(dict.fromkeys(reason for reason in found if reason))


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
    for start, following in zip(starts, starts[1:] + [None]):
        block = log[start.end():following.start() if following else len(log)]
        parts = OUTPUT.search(block)
        if parts is None or "Test Failed." in parts.group(2):
            continue
        for reason in reasons(parts.group(1)):
            shown.append("  %s: %s" % (start.group(1), reason))
    if shown:
        print("Why tests were skipped:")
        print("\n".join(sorted(shown)))


if __name__ == "__main__":
    main(sys.argv[1])
