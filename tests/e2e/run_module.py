"""Runs the tests of one module, or of one class or test of it, as CTest
runs each:

    python3 run_module.py test_lines
    python3 run_module.py test_numbers.EveryFourDigitLine.test_from_1000

It exits 1 when any test failed or none ran, 77 (the tests' SKIP_RETURN_CODE)
when every test was skipped, so that the module shows as skipped in CTest's
summary instead of passing unseen, and 0 when it ran tests and they passed,
some of them skipped or not: the reasons of those follow CTest's summary all
the same (skip_reasons.py).

No process a test starts outlives the module's process, however that ends:
CTest's time limit kills it outright, with no chance to clean up. So the
tests run in a child process that leads a session of its own, which every
process they start joins and stays in (but for a daemon, which makes a
session of its own, as Wine's server and services do and end by their own
rules), and a second child, the watch, waits for the module's process to
end: that closes the one pipe the watch reads, and the watch kills every
process of the session there is. A process group would not hold them: each
command a test starts has a group of its own, so that a wait that fails can
end that command and all it started (processes.py)."""

import os
import signal
import sys
import time
import traceback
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


def session_members(session: int) -> list:
    """The processes of a session that have not ended, from /proc."""
    members = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # After the name, which may hold any byte, come the state, the
        # parent, the process group and the session.
        state, _, _, member_of = stat[stat.rindex(b")") + 2:].split()[:4]
        if int(member_of) == session and state not in (b"Z", b"X"):
            members.append(int(entry))
    return members


def end_session(session: int):
    """Kills every process of the session, again while any is left: one
    that was starting another as it was killed may have brought one more."""
    for _ in range(200):
        members = session_members(session)
        if not members:
            return
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.01)
    sys.stderr.write("run_module.py: processes %s of the tests would not end\n" % members)


def run_in_session(name: str) -> int:
    """main(name) in a child that leads a new session, watched as the
    module's description says; its exit status."""
    sys.stdout.flush()
    sys.stderr.flush()
    tests = os.fork()
    if tests == 0:
        status = 1
        try:
            os.setsid()
            status = main(name)
        except BaseException:
            traceback.print_exc()
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(status)
    module_ended, ends_with_module = os.pipe()
    watch = os.fork()
    if watch == 0:
        os.close(ends_with_module)
        # A Ctrl-C at the terminal or a signal to the whole group reaches
        # the watch too; the watch ends only once the session is ended.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            signal.signal(number, signal.SIG_IGN)
        os.read(module_ended, 1)
        end_session(tests)
        os._exit(0)
    os.close(module_ended)
    _, status = os.waitpid(tests, 0)
    os.close(ends_with_module)
    os.waitpid(watch, 0)
    return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 1


if __name__ == "__main__":
    sys.exit(run_in_session(sys.argv[1]))
