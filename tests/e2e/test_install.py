"""Installs the build into a fresh prefix and uses what landed there as a
user would: the program on the example input, the addresses of a failure
message looked up in the installed program, and its manual page."""

import os
import shutil
import tempfile
import unittest

from harness import (BINARY, HERE, YES, addresses, answer, check_run, frames, message,
                     needs_addr2line, needs_tool, run_sign)
from processes import run_command

BUILD_DIR = os.environ.get("SIGN_BUILD_DIR")
CMAKE = shutil.which("cmake")
EXAMPLE = os.path.join(HERE, "..", "..", "example", "sign.in")
HEADINGS = ["NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "SECURITY", "EXIT STATUS",
            "DIAGNOSTICS", "EXAMPLES"]


@unittest.skipUnless(BUILD_DIR, "needs SIGN_BUILD_DIR, the build to install")
@needs_tool("cmake")
class InstalledTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.TemporaryDirectory(prefix="sign-prefix-")
        install = run_command([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix.name],
                              capture_output=True, text=True, timeout=120)
        if install.returncode != 0:
            cls.prefix.cleanup()
            raise AssertionError("cmake --install failed:\n" + install.stdout + install.stderr)
        with open(os.path.join(BUILD_DIR, "install_manifest.txt")) as f:
            cls.manifest = f.read().splitlines()
        cls.program = os.path.join(cls.prefix.name, "bin", os.path.basename(BINARY))
        cls.page = os.path.join(cls.prefix.name, "share", "man", "man1", "sign.1")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.cleanup()

    def test_installs_the_built_program_and_its_page(self):
        self.assertTrue(os.access(self.program, os.X_OK))
        self.assertTrue(os.path.isfile(self.page))
        # The release and its date, as the page's title line names them.
        with open(os.path.join(self.prefix.name, "share", "doc", "sign", "VERSION")) as f:
            name, version, date = f.read().split()
        with open(self.page) as f:
            self.assertIn('%s "%s %s"' % (date, name, version), f.readline())
        # The same bytes as the build, so addresses from either resolve in both.
        with open(self.program, "rb") as installed, open(BINARY, "rb") as built:
            self.assertEqual(installed.read(), built.read())

    def test_the_manifest_names_every_file_installed(self):
        # README removes an installed copy by the lines of the manifest.
        installed = [os.path.join(folder, name) for folder, _, names in os.walk(self.prefix.name)
                     for name in names]
        self.assertEqual(sorted(self.manifest), sorted(installed))

    def test_installed_program_answers_the_example(self):
        with open(EXAMPLE, "rb") as f:
            sign_in = f.read()
        check_run(self, run_sign(sign_in, binary=self.program), 0,
                  b"".join(answer(line) for line in sign_in.splitlines()))

    @needs_addr2line()
    def test_failure_addresses_resolve_in_the_installed_program(self):
        run = run_sign(b"187\n\n", binary=self.program)
        check_run(self, run, 201, YES, message(201, 2))
        failure, _, in_main, in_start_up = addresses(run.stdout)
        names = [frames(a, self.program, inlined=True)[-1][0]
                 for a in (failure, in_main, in_start_up)]
        self.assertEqual(names[:2], ["sign::answerNumberLine()", "sign::answerThreeLines()"])
        self.assertTrue(names[2].startswith("sign::enterWithoutCaller"), names[2])
        # One byte back is the call itself, in the index test inlined into a
        # statement of the number line test. GCC lists the inlined test
        # first; clang's build keeps no record of it.
        routine, path, _ = frames(failure - 1, self.program, inlined=True)[-1]
        self.assertEqual((routine, os.path.basename(path)),
                         ("sign::answerNumberLine()", "number_line.cpp"))

    @needs_tool("mandoc")
    def test_page_passes_mandoc_lint(self):
        lint = run_command(["mandoc", "-T", "lint", "-W", "style", self.page],
                           capture_output=True, text=True)
        self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))

    @needs_tool("groff")
    def test_page_renders_without_warnings(self):
        lint = run_command(["groff", "-man", "-ww", "-z", self.page], capture_output=True,
                           text=True)
        self.assertEqual((lint.returncode, lint.stderr), (0, ""))
        shown = run_command(["groff", "-man", "-Tutf8", "-P", "-cbou", self.page],
                            capture_output=True, text=True, check=True).stdout
        headings = [line for line in shown.splitlines() if line and not line[0].isspace()]
        self.assertEqual(headings[1:-1], HEADINGS + ["SEE ALSO"])


if __name__ == "__main__":
    unittest.main()
