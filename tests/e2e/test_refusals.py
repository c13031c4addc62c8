"""The real program where the system refuses what a run takes for granted:
an exit that returns, under a filter of the system calls or a tracer, must
end the process there, and a signal mask that is refused must not let a
closed pipe or the file-size limit end the run by signal; and, as root, a
link that another user planted in a folder that everyone may write and
that has the sticky bit is refused whatever the kernel's own protection
says. Each case checks the exit status, "sign.out" byte for byte, what
reached the console and, under strace, which calls the run made."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from harness import (ALL_ANSWERS, BINARY, FIRST_TWO, OLD, SANITIZED, STRACE, THIRD_FAILS,
                     THREE, cannot_run, check_run, check_table, file_bytes, mask, message,
                     needs_native_linux, needs_tool, run_sign)

# The processors' traps: an undefined instruction, or a breakpoint.
TRAPS = {-signal.SIGILL, -signal.SIGTRAP}


def traced(injections, trace, *inside):
    """strace with each injection made on every call of its kind, tracing
    to the file trace, then what runs the program in the same process."""
    options = [option for injection in injections for option in ("-e", "inject=" + injection)]
    return (STRACE, "-qq", "-s", "0", "-o", trace, *options, *inside)


def calls_of(trace):
    """The names of the calls the program made, after its execve."""
    with open(trace) as f:
        names = [line.split("(", 1)[0] for line in f.read().splitlines()]
    return names[len(names) - names[::-1].index("execve"):]


@needs_native_linux("strace makes the program's Linux system calls fail")
@needs_tool("strace")
@unittest.skipIf(SANITIZED, "the sanitizers' run-time makes calls of its own")
class RefusedCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        probe = subprocess.run([STRACE, "-o", os.devnull, "-e", "inject=getpid:error=EPERM",
                                "true"], capture_output=True)
        if probe.returncode != 0:
            cannot_run("strace cannot make a call fail here: " + probe.stderr.decode())

    def test_a_refused_exit_ends_the_process_there(self):
        # The run goes no further than the refused exit: one open of
        # "sign.out", one exit, and the process ends on the trap.
        rows = [(f"exit_group {refusal}, {name}", refusal, sign_in, *left)
                for refusal in ("error=EPERM", "error=ENOSYS", "retval=0")
                for name, sign_in, *left in (
                    ("three answers", THREE, ALL_ANSWERS, b""),
                    ("a failure on line 3", THIRD_FAILS, FIRST_TWO, message(201, 2)))]

        def check(refusal, sign_in, sign_out, stdout):
            with tempfile.TemporaryDirectory(prefix="sign-trace-") as place:
                trace = os.path.join(place, "trace")
                run = run_sign(sign_in, OLD, wrapper=traced(["exit_group:" + refusal], trace),
                               timeout=10)
                calls = calls_of(trace)
            self.assertIn(run.status, TRAPS)
            self.assertEqual((run.sign_out, mask(run.stdout), run.stderr),
                             (sign_out, stdout, b""))
            self.assertEqual((calls.count("openat"), calls.count("ftruncate"),
                              calls.count("exit_group")), (2, 1, 1))

        check_table(self, rows, check)

    def test_a_refused_signal_mask_leaves_the_signals_ignored(self):
        # (name, injections, sign.in, wrapper inside strace, standard output
        # a broken pipe, status, sign.out, masked stdout)
        limit = ("prlimit", "--fsize=5")
        mask_refused = ["rt_sigprocmask:error=EPERM"]
        both_refused = [*mask_refused, "rt_sigaction:error=EPERM"]
        rows = [
            ("no mask, the file-size limit", mask_refused, THREE, limit, False, 101,
             ALL_ANSWERS[:5], message(101, 1)),
            ("no mask (ENOSYS), the file-size limit", ["rt_sigprocmask:error=ENOSYS"], THREE,
             limit, False, 101, ALL_ANSWERS[:5], message(101, 1)),
            ("no mask, a failure onto a broken pipe", mask_refused, THIRD_FAILS, (), True, 201,
             FIRST_TWO, b""),
            ("no mask, a good run", mask_refused, THREE, (), False, 0, ALL_ANSWERS, b""),
            # Where the system will not ignore them either, the signals end
            # the run as they end any program.
            ("neither, the file-size limit", both_refused, THREE, limit, False,
             -signal.SIGXFSZ, ALL_ANSWERS[:5], b""),
            ("neither, a failure onto a broken pipe", both_refused, THIRD_FAILS, (), True,
             -signal.SIGPIPE, FIRST_TWO, b""),
        ]

        def check(injections, sign_in, inside, broken_pipe, status, sign_out, stdout):
            with tempfile.TemporaryDirectory(prefix="sign-trace-") as place, \
                    contextlib.ExitStack() as held:
                output = subprocess.PIPE
                if broken_pipe:
                    reader, output = os.pipe()
                    os.close(reader)
                    held.callback(os.close, output)
                trace = os.path.join(place, "trace")
                run = run_sign(sign_in, wrapper=traced(injections, trace, *inside),
                               stdout=output)
                calls = calls_of(trace)
            check_run(self, run, status, sign_out, stdout)
            # Each signal is ignored in a call of its own.
            self.assertEqual((calls.count("rt_sigprocmask"), calls.count("rt_sigaction")),
                             (1, 2))

        check_table(self, rows, check)


@needs_native_linux("the Linux kernel's owners of links and folders")
@unittest.skipUnless(os.geteuid() == 0, "needs root to plant another user's link")
class LinksInASharedFolder(unittest.TestCase):
    """As root in a folder that everyone may write, with the sticky bit, a
    link "sign.in" or "sign.out" is followed only when it is root's own or
    the folder's owner's; another user's link fails to open with 5, and
    nothing is written, whether fs.protected_symlinks is on or off. The
    same link in a folder without the sticky bit, or one only its owner may
    write, is followed."""

    def test_whose_link_is_followed(self):
        nobody = 65534
        # (name, the link's name, the folder's mode and owner, the link's
        # owner, status, sign.out (read through the link when it is the
        # link), masked stdout). The target is root's alone: OLD for
        # "sign.out", the three lines for "sign.in".
        rows = [
            ("another user's sign.out, sticky 1777", "sign.out", 0o1777, 0, nobody, 5, OLD,
             message(5, 1)),
            ("another user's sign.in, sticky 1777", "sign.in", 0o1777, 0, nobody, 5, None,
             message(5, 1)),
            ("root's own sign.out, sticky 1777", "sign.out", 0o1777, 0, 0, 0, ALL_ANSWERS, b""),
            ("root's own sign.in, sticky 1777", "sign.in", 0o1777, 0, 0, 0, ALL_ANSWERS, b""),
            ("the folder owner's sign.out, sticky 1777", "sign.out", 0o1777, nobody, nobody, 0,
             ALL_ANSWERS, b""),
            ("the folder owner's sign.in, sticky 1777", "sign.in", 0o1777, nobody, nobody, 0,
             ALL_ANSWERS, b""),
            ("another user's sign.in, 0777 without the sticky bit", "sign.in", 0o777, 0, nobody,
             0, ALL_ANSWERS, b""),
            ("another user's sign.in, sticky 1755", "sign.in", 0o1755, 0, nobody, 0,
             ALL_ANSWERS, b""),
        ]

        def check(name, mode, folder_owner, link_owner, status, sign_out, stdout):
            with tempfile.TemporaryDirectory(prefix="sign-target-") as place:
                target = os.path.join(place, "root only")
                with open(target, "wb") as f:
                    f.write(OLD if name == "sign.out" else THREE)
                os.chmod(target, 0o600)

                def prepare(directory):
                    link = os.path.join(directory, name)
                    os.symlink(target, link)
                    os.lchown(link, link_owner, link_owner)
                    os.chown(directory, folder_owner, folder_owner)
                    os.chmod(directory, mode)
                run = run_sign(THREE if name == "sign.out" else None, prepare=prepare)
            check_run(self, run, status, sign_out, stdout)

        check_table(self, rows, check)


# Two users of the tests' own, whom no account names: A owns the shared
# folders, B plants links in them.
USER_A, USER_B = 61001, 61002


def as_user(uid):
    """A wrapper that runs the program as the user uid, in the group of the
    same number and no other."""
    return (sys.executable, "-c",
            "import os, sys\n"
            f"os.setgroups([]); os.setgid({uid}); os.setuid({uid})\n"
            "os.execvp(sys.argv[1], sys.argv[1:])")


def chain(count):
    """A chain of count links, "sign.out" the first, root's own, in the
    run's folder, the last to the file at its end."""
    names = ["sign.out"] + [f"link {i}" for i in range(1, count)]
    return [("run", name, next_name, 0) for name, next_name in zip(names, names[1:])] + \
        [("run", names[-1], "{target}", 0)]


@needs_native_linux("the Linux kernel's owners of links and folders")
@unittest.skipUnless(os.geteuid() == 0, "needs root to plant other users' links")
class ChainsOfLinks(unittest.TestCase):
    """Every link of a chain is held by the rule as it becomes the name's
    last part, each in its own folder, whoever laid the link before it; a
    link to a folder inside a path is followed whoever owns it, as the
    kernel follows it. A chain is followed up to the kernel's bound of 40
    links, and one more fails as a loop of links does (162)."""

    def test_each_link_in_its_own_folder(self):
        # Beside the run's folder, "shared" is A's with mode 1777 and
        # "plain" is root's with 0755; the run's folder is root's, or A's
        # with mode 1777 where it is shared too. A link is (its folder, its
        # name, its target, its owner): in a target, {shared} and {plain}
        # stand for those folders, {place} for the folder of all three and
        # {target} for the file at the chain's end, the running user's
        # alone, which holds OLD for "sign.out" and the three lines for
        # "sign.in". (name, the name the run opens, whether its folder is
        # shared, the links, the user running, status)
        shared_chain = [("run", "NAME", "evil", USER_A), ("run", "evil", "{target}", USER_B)]
        from_root = [("run", "NAME", "{shared}/evil", 0), ("shared", "evil", "{target}", USER_B)]
        rows = [
            *[(f"{name}, the folder owner's, to another user's link beside it", name, True,
               shared_chain, 0, 5) for name in ("sign.out", "sign.in")],
            *[(f"{name}, root's own, to another user's link in a shared folder", name, False,
               from_root, 0, 5) for name in ("sign.out", "sign.in")],
            ("sign.out, root's own, to the shared folder owner's link there", "sign.out", False,
             [from_root[0], ("shared", "evil", "{target}", USER_A)], 0, 0),
            ("sign.out, the shared folder owner's, to another user's link in a folder not "
             "shared", "sign.out", True,
             [("run", "NAME", "{plain}/evil", USER_A), ("plain", "evil", "{target}", USER_B)],
             0, 0),
            ("sign.out, root's own, through another user's link to a folder", "sign.out", False,
             [("run", "NAME", "{shared}/folder/target", 0), ("shared", "folder", "{place}",
                                                            USER_B)], 0, 0),
            *[(f"{name}, the running user's own, in a shared folder another user owns", name,
               True, [("run", "NAME", "{target}", USER_B)], USER_B, 0)
              for name in ("sign.out", "sign.in")],
            ("a chain of 40 links", "sign.out", False, chain(40), 0, 0),
            ("a chain of 41 links", "sign.out", False, chain(41), 0, 162),
        ]

        def check(name, shared, links, runner, status):
            with tempfile.TemporaryDirectory(prefix="sign-chain-") as place:
                os.chmod(place, 0o755)
                folders = {"place": place}
                for folder, mode, owner in (("shared", 0o1777, USER_A), ("plain", 0o755, 0)):
                    folders[folder] = os.path.join(place, folder)
                    os.mkdir(folders[folder])
                    os.chown(folders[folder], owner, owner)
                    os.chmod(folders[folder], mode)
                target = folders["target"] = os.path.join(place, "target")
                with open(target, "wb") as f:
                    f.write(OLD if name == "sign.out" else THREE)
                os.chown(target, runner, runner)
                os.chmod(target, 0o600)

                def prepare(directory):
                    folders["run"] = directory
                    for folder, link, to, owner in links:
                        path = os.path.join(folders[folder], link.replace("NAME", name))
                        os.symlink(to.format(**folders), path)
                        os.lchown(path, owner, owner)
                    if shared:
                        os.chown(directory, USER_A, USER_A)
                        os.chmod(directory, 0o1777)
                # Another user may not reach the build's own program where
                # its sources lie in a folder of root's alone, as in /root.
                binary = None
                if runner:
                    binary = os.path.join(place, "sign")
                    shutil.copy(BINARY, binary)
                run = run_sign(THREE if name == "sign.out" else None, prepare=prepare,
                               binary=binary, wrapper=as_user(runner) if runner else ())
                reached = file_bytes(target)
            # "sign.out" is read through its links, which no open follows
            # past 40 of them.
            stdout = message(status, 1) if status else b""
            if name == "sign.out":
                left = ALL_ANSWERS if status == 0 else OLD
                check_run(self, run, status, None if status == 162 else left, stdout)
                self.assertEqual(reached, left)
            else:
                check_run(self, run, status, ALL_ANSWERS if status == 0 else None, stdout)
                self.assertEqual(reached, THREE)

        check_table(self, rows, check)


if __name__ == "__main__":
    unittest.main()
