"""The scripts of the tree as a contributor first meets them: each answers
--help with its usage line and status 0, and an option it does not know
with its usage line on standard error and status 2, in both cases without
building, installing or writing anything, in the working folder or in the
tree."""

import os
import subprocess
import tempfile
import unittest

from harness import needs_tool
from processes import run_command

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FOLDERS = ("tools", "bench", os.path.join("tests", "release"), ".ci")


def git(*arguments) -> str:
    return run_command(["git", "-C", ROOT, *arguments], capture_output=True, text=True,
                       check=True, timeout=30).stdout


def scripts() -> list:
    """Each script of the tools' folders git tracks, known by its first
    line or its suffix, with the command line that runs it."""
    found = []
    for path in git("ls-files", "-z", "--", *FOLDERS).split("\0"):
        full = os.path.join(ROOT, path)
        if not path or not os.path.isfile(full):
            continue
        with open(full, "rb") as f:
            first = f.readline()
        if path.endswith(".py") and not os.access(full, os.X_OK):
            found.append((path, ["python3", full]))
        elif first.startswith(b"#!"):
            found.append((path, [full]))
    return found


@needs_tool("git")
class Usage(unittest.TestCase):
    def run_in_a_fresh_folder(self, command: list) -> subprocess.CompletedProcess:
        tree = git("status", "--porcelain")
        with tempfile.TemporaryDirectory(prefix="sign-tools-") as folder:
            done = run_command(command, cwd=folder, stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=30)
            self.assertEqual(os.listdir(folder), [], "it wrote into the working folder")
        self.assertEqual(git("status", "--porcelain"), tree, "it changed the tree")
        return done

    def test_every_script_answers_help_and_refuses_an_unknown_option(self):
        found = scripts()
        self.assertIn("tools/refresh-examples", dict(found))
        for path, command in found:
            with self.subTest(script=path, arguments="--help"):
                done = self.run_in_a_fresh_folder(command + ["--help"])
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertRegex(done.stdout, r"\Ausage: \S", done.stderr)
                self.assertEqual(done.stderr, "")
            with self.subTest(script=path, arguments="--no-such-option"):
                done = self.run_in_a_fresh_folder(command + ["--no-such-option"])
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertRegex(done.stderr, r"\Ausage: \S")
                self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    unittest.main()
