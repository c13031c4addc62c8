"""What README.md and the manual page show a user, run against the built
program: every command of each example session is run in a fresh directory
and must print what the document shows, the failure message, its addresses
and the routines and source lines addr2line gives for them included."""

import os
import re
import unittest

from documents import (ADDRESS, MADE_BY, PAGE, README, commands, compiler_of, fenced_blocks,
                       page_sessions, read, readme_sessions, replay, section)
from harness import BINARY, SANITIZED, needs_tool

BUILD_DIR = os.environ.get("SIGN_BUILD_DIR")
REFRESH = "tools/refresh-examples rewrites the examples from the current release build"


def build_type() -> str:
    if not BUILD_DIR:
        return "unknown"
    found = re.search(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", read(BUILD_DIR, "CMakeCache.txt"),
                      re.M)
    return found.group(1) if found else "unknown"


def documents() -> list:
    """Each document with its text and the text of its example sessions."""
    readme, page = read(README), read(PAGE)
    return [(README, readme, [s.text for s in readme_sessions(readme)]),
            ("man/sign.1", page, [s.text for s in page_sessions(page)])]


@needs_tool("addr2line")
@needs_tool("readelf")
class ExampleSessions(unittest.TestCase):
    maxDiff = None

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
                    self.assertEqual(replay(session, BINARY), session, REFRESH)
                elif "addr2line" in session:
                    self.skipTest(difference[0])
                else:
                    self.assertEqual(ADDRESS.sub("$XXXXXXXX", replay(session, BINARY)),
                                     ADDRESS.sub("$XXXXXXXX", session), REFRESH)

    def test_readme(self):
        self.check_sessions(*documents()[0])

    def test_manual_page(self):
        self.check_sessions(*documents()[1])

    def test_addr2line_is_asked_about_the_addresses_shown(self):
        # The addresses given to addr2line are those of the message shown,
        # and one less where it names the call.
        for document, text, sessions in documents():
            shown = {hex(int(a[1:], 16)) for a in ADDRESS.findall(text)}
            asked = [(command, int(a, 16)) for session in sessions
                     for command in commands(session) if command.startswith("addr2line")
                     for a in re.findall(r"\b0x([0-9A-Fa-f]+)\b", command)]
            self.assertTrue(asked, document)
            for command, address in asked:
                with self.subTest(document=document, address=hex(address)):
                    self.assertIn(hex(address + 1 if " -i " in command else address), shown,
                                  REFRESH)


class SetUp(unittest.TestCase):
    def test_readme_test_command_is_what_ci_runs(self):
        blocks = fenced_blocks(section(read(README), "Set-up on a fresh machine"), "sh")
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
