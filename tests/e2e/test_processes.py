"""What the tests start ends with them: a wait that runs out ends the
command and everything it started at once and fails the test, and when a
module's process is killed, as CTest kills it at its time limit, every
process its tests started is killed too. The stand-in for a program that
never ends is `sleep`."""

import contextlib
import os
import select
import subprocess
import sys
import tempfile
import textwrap
import unittest

from harness import HERE
from processes import started, wait_for_end

# How long a process that was killed may take to be gone.
GONE_WITHIN = 20


@contextlib.contextmanager
def watching(pid: int):
    """Whether the process pid, which runs now, has ended or ends within
    GONE_WITHIN seconds, asked when the block wants it: a descriptor of
    the process itself sees its end, whoever's child it is."""
    descriptor = os.pidfd_open(pid)
    try:
        yield lambda: select.select([descriptor], [], [], GONE_WITHIN)[0] != []
    finally:
        os.close(descriptor)


@unittest.skipUnless(hasattr(os, "pidfd_open"), "needs pidfd_open to see a process end")
class WhatTestsStartEnds(unittest.TestCase):
    def test_a_wait_that_runs_out_ends_what_the_command_started(self):
        # The shell ends at once, but the program it left behind holds the
        # pipe, as a program blocked on a FIFO does once its shell is gone.
        with started(["sh", "-c", "sleep 1000 & echo $!"], stdin=subprocess.DEVNULL,
                     stdout=subprocess.PIPE) as command:
            with watching(int(command.stdout.readline())) as ended:
                with self.assertRaisesRegex(AssertionError, "sh -c .* had not ended after 1 s"):
                    wait_for_end(command, 1)
                self.assertTrue(ended(), "the program the shell left behind is still running")

    def test_a_killed_module_leaves_nothing_running(self):
        # The module's test starts a program the plain way, says which it
        # is and then never ends.
        with tempfile.TemporaryDirectory(prefix="sign-module-") as place:
            with open(os.path.join(place, "never_ending.py"), "w") as f:
                f.write(textwrap.dedent("""\
                    import subprocess, sys, time, unittest

                    class NeverEnding(unittest.TestCase):
                        def test_waits(self):
                            program = subprocess.Popen(["sleep", "1000"])
                            print(program.pid, flush=True)
                            time.sleep(1000)
                    """))
            module = subprocess.Popen([sys.executable, os.path.join(HERE, "run_module.py"),
                                       "never_ending"], env=dict(os.environ, PYTHONPATH=place),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            try:
                with watching(int(module.stdout.readline())) as ended:
                    module.kill()
                    module.wait()
                    self.assertTrue(ended(), "the program the killed module started still runs")
            finally:
                module.kill()
                module.wait()
                module.stdout.close()


if __name__ == "__main__":
    unittest.main()
