"""How the end-to-end tests start a process and wait for it: each in a
process group of its own, which holds whatever it starts in turn (a
shell's program, a tracer's, an emulator's), so that a wait that fails ends
the process and all it started at once, and the test fails then and says
so, rather than waiting up to CTest's limit on a pipe that something it
started still holds. What is still running when the test module's process
ends, run_module.py ends."""

import contextlib
import os
import shlex
import signal
import subprocess


@contextlib.contextmanager
def started(command, **options):
    """command started as subprocess.Popen starts it, in a process group
    of its own; when the block is left, that group is ended and the pipes
    let go, whether the process ended or not."""
    process = subprocess.Popen(command, process_group=0, **options)
    try:
        yield process
    finally:
        end_group(process)


def end_group(process):
    """Kills the process group of a process that started() started, and
    waits for the process; a group already gone is nothing to end."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    for pipe in (process.stdin, process.stdout, process.stderr):
        if pipe is not None:
            pipe.close()


def wait_for_end(process, timeout, input=None):
    """process.communicate(input) for a process that started() started:
    its standard output and error once it has ended and every pipe of it
    has reached its end. When that takes longer than timeout seconds, the
    process and everything it started are killed and the test fails."""
    try:
        return process.communicate(input, timeout=timeout)
    except subprocess.TimeoutExpired:
        end_group(process)
        raise AssertionError("%s had not ended after %s s, or something it started still held "
                             "its pipes: killed it and everything it started"
                             % (shlex.join(map(str, process.args)), timeout)) from None


def run_command(command, timeout=20, input=None, check=False, capture_output=False,
                **options) -> subprocess.CompletedProcess:
    """subprocess.run, with the process run as started() runs it and waited
    for as wait_for_end waits."""
    if capture_output:
        options.update(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if input is not None:
        options["stdin"] = subprocess.PIPE
    with started(command, **options) as process:
        stdout, stderr = wait_for_end(process, timeout, input)
    done = subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)
    if check:
        done.check_returncode()
    return done
