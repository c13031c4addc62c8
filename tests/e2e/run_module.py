"""Runs the tests of one module, as CTest runs each module:

    python3 run_module.py test_lines

It exits 0 when every test passed, 1 when any failed or none ran, and 77
(the tests' SKIP_RETURN_CODE) when none failed but some were skipped, so
that a skip shows in CTest's summary instead of passing unseen."""

import os
import sys
import unittest

SKIPPED = 77


def main(name: str) -> int:
    # The modules import the harness beside them, wherever the run starts.
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    suite = unittest.defaultTestLoader.loadTestsFromName(name)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0:
        print("%s: no test ran" % name)
        return 1
    return SKIPPED if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
