"""Runs the tests of one module, or of one class or test of it, as CTest
runs each:

    python3 run_module.py test_lines
    python3 run_module.py test_numbers.EveryFourDigitLine.test_from_1000

It exits 1 when any test failed or none ran, 77 (the tests' SKIP_RETURN_CODE)
when every test was skipped, so that the module shows as skipped in CTest's
summary instead of passing unseen, and 0 when it ran tests and they passed,
some of them skipped or not: the reasons of those follow CTest's summary all
the same (skip_reasons.py)."""

import os
import sys
import unittest

SKIPPED = 77
# The last line of a module that passed with tests or cases skipped, which
# skip_reasons.py looks for.
PASSED_IN_PART = "%s: passed, with tests skipped: %d ran (%d of them in part), %d skipped whole"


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
    # A test skipped as a whole, a class whose set-up skipped it, and a
    # test of which only some rows or subtests were skipped.
    whole = {test.id() for test, _ in result.skipped if not hasattr(test, "test_case")}
    in_part = {test.test_case.id() for test, _ in result.skipped if hasattr(test, "test_case")}
    classes = {test for test in whole if test.startswith("setUpClass ")}
    ran = result.testsRun - len(whole - classes)
    if ran == 0:
        return SKIPPED
    if result.skipped:
        print(PASSED_IN_PART % (name, ran, len(in_part - whole), len(whole)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
