"""What README.md and the manual page show a user, run against the built
program: every command of each example session is run in a fresh directory
and must print what the document shows, the failure message, its addresses
and the routines and source lines addr2line gives for them included."""

import os
import re
import shutil
import unittest

from documents import (ADDRESS, MADE_BY, MADE_BY_FOR_AARCH64, MADE_BY_FOR_WINDOWS, PAGE, README,
                       build_of, commands,
                       compiler_of, fenced_blocks, header_field, made_by_the_windows_compiler,
                       page_sessions, read, readme_sessions, replay, section)
from harness import BINARY, EMULATOR, SANITIZED, TARGET_OS, needs, needs_addr2line

BUILD_DIR = os.environ.get("SIGN_BUILD_DIR")
# What mends the sessions of each build, as build_of() names them.
REFRESH = {
    "linux": "tools/refresh-examples rewrites the examples from the current release build",
    "windows": "tools/refresh-examples windows rewrites the Windows examples from the current"
               " windows build",
    "aarch64": "tools/refresh-examples aarch64 rewrites the AArch64 examples from the current"
               " aarch64 build",
}
# The sessions each build replays: the AArch64 build replays those of the
# x86-64 build too, whose addresses it cannot give.
REPLAYED_BY = {"linux": ("linux",), "windows": ("windows",), "aarch64": ("aarch64", "linux")}
# The processor of each Linux build the documents' addresses come from, as
# readelf names it, and as a reason names that build.
MACHINES = {"linux": ("Advanced Micro Devices X86-64", "an x86-64 build"),
            "aarch64": ("AArch64", "an AArch64 build")}
# addr2line for the executable format of this build, as the sessions of
# its build name it.
ASKS_ADDR2LINE = re.compile(r"^\S*addr2line\b")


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


def this_build() -> str:
    """The build under test, as build_of() names the builds of the sessions."""
    if TARGET_OS == "windows":
        return "windows"
    return "aarch64" if header_field(BINARY, "Machine") == MACHINES["aarch64"][0] else "linux"


def differences(text: str, build: str) -> list:
    """Why this build's addresses may differ from those the document shows
    for the build `build`."""
    layout = []
    if build == "windows":
        made_by = MADE_BY_FOR_WINDOWS.search(text)
        assert made_by, "no compiler named for the Windows build's addresses"
        same_compiler = made_by_the_windows_compiler(BINARY, made_by.group(1))
    else:
        made_by = (MADE_BY_FOR_AARCH64 if build == "aarch64" else MADE_BY).search(text)
        assert made_by, "no compiler named for the addresses of %s" % MACHINES[build][1]
        same_compiler = compiler_of(BINARY) == made_by.group(1)
        machine, named = MACHINES[build]
        layout = [(header_field(BINARY, "Machine") != machine,
                   "the addresses are those of " + named),
                  (not header_field(BINARY, "Type").startswith("EXEC "),
                   "the addresses are those of a program that is not position-independent")]
    return [reason for differs, reason in [
        (SANITIZED, "the sanitizer build lays its code out differently"),
        (build_type() != "RelWithDebInfo", "the addresses are those of the release build"),
        (not same_compiler, "the addresses are those of the build %s" % made_by.group(0)),
        *layout] if differs]


@needs_addr2line()
@needs("readelf", TARGET_OS != "linux" or shutil.which("readelf"))
class ExampleSessions(unittest.TestCase):
    maxDiff = None

    def check_sessions(self, document: str, text: str, sessions: list):
        self.assertTrue(sessions, "%s shows no example session" % document)
        # Each build replays the sessions of its own kind, and those it
        # can run of others.
        build = this_build()
        replayed = [(kind, session) for kind in REPLAYED_BY[build] for session in sessions
                    if build_of(session) == kind]
        if not replayed:
            self.skipTest("%s shows no session of the %s build" % (document, build))
        # The addresses, and so what addr2line prints for them, are those
        # of one build: only such a build must give them byte for byte.
        difference = {kind: differences(text, kind) for kind in dict(replayed)}
        for kind, session in replayed:
            with self.subTest(document=document, session=commands(session)[0]):
                shown = replay(session, BINARY, tuple(EMULATOR))
                if not difference[kind]:
                    self.assertEqual(shown, session, REFRESH[kind])
                elif "addr2line" in session:
                    self.skipTest(difference[kind][0])
                else:
                    self.assertEqual(ADDRESS.sub("$XXXXXXXX", shown),
                                     ADDRESS.sub("$XXXXXXXX", session), REFRESH[kind])

    def test_readme(self):
        self.check_sessions(*documents()[0])

    def test_manual_page(self):
        self.check_sessions(*documents()[1])

    def test_addr2line_is_asked_about_the_addresses_shown(self):
        # The addresses given to addr2line are those of the message shown,
        # and one less where it names the call.
        for document, text, sessions in documents():
            shown = {hex(int(a[1:], 16)) for a in ADDRESS.findall(text)}
            asked = [(command, int(a, 16), build_of(session)) for session in sessions
                     for command in commands(session) if ASKS_ADDR2LINE.match(command)
                     for a in re.findall(r"\b0x([0-9A-Fa-f]+)\b", command)]
            self.assertTrue(asked, document)
            for command, address, build in asked:
                with self.subTest(document=document, address=hex(address)):
                    self.assertIn(hex(address + 1 if " -i " in command else address), shown,
                                  REFRESH[build])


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
