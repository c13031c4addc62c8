"""What README.md and the manual page show a user, run against the built
program: every command of each example session is run in a fresh directory
and must print what the document shows, the failure message, its addresses
and the routines and source lines addr2line gives for them included."""

import os
import re
import subprocess
import tempfile
import unittest

from harness import BINARY, SANITIZED, needs_tool

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD_DIR = os.environ.get("SIGN_BUILD_DIR")
ADDRESS = re.compile(r"\$[0-9A-F]{8}")
# The documents name the compiler of the build their addresses come from.
MADE_BY = re.compile(r"made\s+by\s+GCC\s+(\d+\.\d+\.\d+)")
ROFF_ESCAPES = {r"\(aq": "'", r"\e": "\\", r"\-": "-", r"\&": ""}


def read(*path) -> str:
    with open(os.path.join(ROOT, *path), encoding="utf-8") as f:
        return f.read()


def section(markdown: str, heading: str) -> str:
    """The text of a "## " section of README.md."""
    start = markdown.index("\n## " + heading + "\n")
    end = markdown.find("\n## ", start + 1)
    return markdown[start:end if end >= 0 else len(markdown)]


def fenced_blocks(markdown: str, language: str) -> list:
    return re.findall(r"^```" + language + r"\n(.*?)^```$", markdown, re.M | re.S)


def unescape_roff(line: str) -> str:
    """A line of an .EX block as the page shows it; an escape the page's
    examples do not use fails, rather than being shown wrongly."""
    escapes = re.findall(r"\\(?:\(..|.)", line)
    unknown = [e for e in escapes if e not in ROFF_ESCAPES]
    assert not unknown, "escape %s in %r" % (unknown, line)
    return re.sub(r"\\(?:\(..|.)", lambda m: ROFF_ESCAPES[m.group(0)], line)


def page_sessions(page: str) -> list:
    """The example sessions of the page's EXAMPLES section, as text."""
    examples = page[page.index(".SH EXAMPLES\n"):page.index(".SH SEE ALSO\n")]
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE$", examples, re.M | re.S)
    return ["".join(unescape_roff(line) + "\n" for line in block.splitlines())
            for block in blocks]


def commands(session: str) -> list:
    """The commands of a session, each "$ " line up to the next."""
    return [line[2:] for line in session.splitlines() if line.startswith("$ ")]


def compiler_of(binary: str) -> str:
    """The GCC version that built a program, from its .comment section."""
    comment = subprocess.run(["readelf", "-p", ".comment", binary], capture_output=True,
                             text=True, check=True, timeout=20).stdout
    found = re.search(r"GCC: \(.*\) (\d+\.\d+\.\d+)", comment)
    return found.group(1) if found else comment


def build_type() -> str:
    if not BUILD_DIR:
        return "unknown"
    found = re.search(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", read(BUILD_DIR, "CMakeCache.txt"),
                      re.M)
    return found.group(1) if found else "unknown"


def replay(session: str) -> str:
    """Runs each command of a session as a user would type it, in a fresh
    directory with the built program on the PATH as `sign` and at
    build/sign, and gives the session as it then reads: CR LF shown as a
    line end, and the source tree's folder as "..."."""
    with tempfile.TemporaryDirectory(prefix="sign-document-") as directory:
        os.mkdir(os.path.join(directory, "build"))
        os.symlink(BINARY, os.path.join(directory, "build", "sign"))
        os.mkdir(os.path.join(directory, "bin"))
        os.symlink(BINARY, os.path.join(directory, "bin", "sign"))
        environment = dict(os.environ, PATH=os.path.join(directory, "bin") + ":" +
                           os.environ.get("PATH", "/usr/bin:/bin"))
        shown = ""
        for command in commands(session):
            done = subprocess.run(["bash", "-c", command], cwd=directory, env=environment,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=20)
            shown += "$ " + command + "\n" + done.stdout.decode(errors="replace")
    return shown.replace("\r\n", "\n").replace(ROOT + "/", ".../")


@needs_tool("addr2line")
@needs_tool("readelf")
class ExampleSessions(unittest.TestCase):
    def check_sessions(self, document: str, text: str, sessions: list):
        self.assertTrue(sessions, "%s shows no example session" % document)
        made_by = MADE_BY.search(text)
        self.assertIsNotNone(made_by, "%s names no compiler for its addresses" % document)
        # The addresses, and so what addr2line prints for them, are those
        # of one build: only such a build must give them byte for byte.
        difference = [reason for differs, reason in [
            (SANITIZED, "the sanitizer build lays its code out differently"),
            (build_type() != "RelWithDebInfo", "the addresses are those of the release build"),
            (compiler_of(BINARY) != made_by.group(1),
             "the addresses are those of GCC %s" % made_by.group(1))] if differs]
        for session in sessions:
            with self.subTest(document=document, session=commands(session)[0]):
                if not difference:
                    self.assertEqual(replay(session), session)
                elif "addr2line" in session:
                    self.skipTest(difference[0])
                else:
                    self.assertEqual(ADDRESS.sub("$XXXXXXXX", replay(session)),
                                     ADDRESS.sub("$XXXXXXXX", session))

    def test_readme(self):
        readme = read("README.md")
        self.check_sessions("README.md", readme, fenced_blocks(readme, "console"))

    def test_manual_page(self):
        page = read("man", "sign.1.in")
        self.check_sessions("man/sign.1", page, page_sessions(page))

    def test_addr2line_is_asked_about_the_addresses_shown(self):
        # The addresses given to addr2line are those of the message shown,
        # and one less where it names the call.
        for document, text, sessions in [
                ("README.md", read("README.md"), fenced_blocks(read("README.md"), "console")),
                ("man/sign.1", read("man", "sign.1.in"), page_sessions(read("man", "sign.1.in")))]:
            shown = {hex(int(a[1:], 16)) for a in ADDRESS.findall(text)}
            asked = [(command, int(a, 16)) for session in sessions
                     for command in commands(session) if command.startswith("addr2line")
                     for a in re.findall(r"\b0x([0-9A-Fa-f]+)\b", command)]
            self.assertTrue(asked, document)
            for command, address in asked:
                with self.subTest(document=document, address=hex(address)):
                    self.assertIn(hex(address + 1 if " -i " in command else address), shown)


class SetUp(unittest.TestCase):
    def test_readme_test_command_is_what_ci_runs(self):
        blocks = fenced_blocks(section(read("README.md"), "Set-up on a fresh machine"), "sh")
        self.assertEqual(len(blocks), 2, "the set-up section shows two commands")
        self.assertIn(blocks[1].strip(), read(".ci", "run"))

    @unittest.skipUnless(BUILD_DIR, "needs SIGN_BUILD_DIR, the build with the page")
    def test_page_title_names_the_release(self):
        version = re.search(r"^project\(sign VERSION (\S+)", read("CMakeLists.txt"), re.M)
        release = read(BUILD_DIR, "VERSION").split()
        self.assertEqual(release[:2], ["sign", version.group(1)])
        title = read(BUILD_DIR, "man", "sign.1").splitlines()[0]
        self.assertEqual(title, '.TH SIGN 1 %s "sign %s" "User Commands"'
                         % (release[2], release[1]))


if __name__ == "__main__":
    unittest.main()
