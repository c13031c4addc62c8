"""What README.md, CONTRIBUTING.md, the how-tos of docs/ and the manual page
show a user, run against the built
program: every command of each example session is run in a fresh directory
and must print what the document shows, the failure message, its addresses
and the routines and source lines addr2line gives for them included. A
session that the program runs otherwise than in its addresses is told
first, by its first differing line; one whose addresses alone differ says
when tools/refresh-examples may rewrite it."""

import difflib
import os
import re
import shutil
import unittest
from dataclasses import dataclass

from documents import (ADDRESS, CROSS_BUILDS, MADE_BY, MADE_BY_FOR_WINDOWS, NATIVE, PAGE, README,
                       build_of, command_that_differs, commands, documents_of,
                       first_difference, compiler_of, fenced_blocks, header_field,
                       made_by_the_windows_compiler, markdown_documents, markdown_sessions,
                       page_sessions, read, replay, section)
from harness import BINARY, EMULATOR, SANITIZED, TARGET_OS, needs, needs_addr2line

BUILD_DIR = os.environ.get("SIGN_BUILD_DIR")
# What mends the sessions of each build, as build_of() names them, when
# only their addresses differ: its refresh, and the preset whose other
# tests must all pass first.
REFRESH = {"linux": ("tools/refresh-examples", "release"),
           "windows": ("tools/refresh-examples windows", "windows"),
           **{build: ("tools/refresh-examples " + build, build) for build in CROSS_BUILDS}}
# The sessions each build replays: a build for another processor replays
# those of the x86-64 build too, whose addresses it cannot give.
REPLAYED_BY = {"linux": ("linux",), "windows": ("windows",),
               **{build: (build, "linux") for build in CROSS_BUILDS}}
# The processor of each Linux build the documents' addresses come from, as
# readelf names it, and as a reason names that build.
MACHINES = {build: (row.readelf, "the %s build" % row.display)
            for build, row in [("linux", NATIVE), *CROSS_BUILDS.items()]}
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
    """Each document that shows example sessions, with its text and the text
    of its sessions; README and the manual page always show some."""
    shown = [(name, read(name), markdown_sessions) for name in markdown_documents()]
    shown.append(("man/sign.1", read(PAGE), page_sessions))
    found = [(name, text, [s.text for s in sessions_of(text)])
             for name, text, sessions_of in shown]
    return [(name, text, sessions) for name, text, sessions in found
            if sessions or name in (README, "man/sign.1")]


def this_build() -> str:
    """The build under test, as build_of() names the builds of the sessions."""
    if TARGET_OS == "windows":
        return "windows"
    machine = header_field(BINARY, "Machine")
    return next((build for build, cross in CROSS_BUILDS.items() if cross.readelf == machine),
                "linux")


def differences(text: str, build: str) -> list:
    """Why this build's addresses may differ from those the document shows
    for the build `build`."""
    layout = []
    if build == "windows":
        made_by = MADE_BY_FOR_WINDOWS.search(text)
        assert made_by, "no compiler named for the Windows build's addresses"
        same_compiler = made_by_the_windows_compiler(BINARY, made_by.group(1))
    else:
        made_by = MADE_BY[build].search(text)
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


def changed_output(difference: str) -> str:
    return ("The program prints otherwise than the document, beyond the addresses: %s."
            " Moved code does not do that: find the fault, which the other tests name, or"
            " correct the document by hand. tools/refresh-examples refuses to write the"
            " change into the document, which would hide it." % difference)


def moved_code(kind: str, what: str) -> str:
    refresh, preset = REFRESH[kind]
    return ("%s, as after an edit that moves code. Run %s, which first runs every other"
            " test (ctest --preset %s -E e2e.test_documents) and rewrites nothing unless"
            " they all pass, and read git diff %s before committing what it wrote."
            % (what, refresh, preset, " ".join(documents_of(kind))))


def unified(session: str, shown: str) -> str:
    return "".join(difflib.unified_diff(session.splitlines(True), shown.splitlines(True),
                                        "as the document shows it", "as the program runs it"))


@dataclass
class Run:
    document: str
    kind: str  # the build the session runs, as build_of() names it
    session: str
    shown: str  # the session as the program runs it
    other_layout: list  # why this build's addresses may differ from those shown
    beyond: str  # where the run first differs beyond the addresses, or None

    def is_told_first(self) -> bool:
        """A changed answer, status or message, which no moved code makes."""
        return bool(self.beyond) and "addr2line" not in self.session


@needs_addr2line()
@needs("readelf", TARGET_OS != "linux" or shutil.which("readelf"))
class ExampleSessions(unittest.TestCase):
    def test_sessions(self):
        build = this_build()
        runs = []
        for document, text, sessions in documents():
            self.assertTrue(sessions, "%s shows no example session" % document)
            # Each build replays the sessions of its own kind, and those it
            # can run of others. The addresses, and so what addr2line
            # prints for them, are those of one build: only such a build
            # must give them byte for byte.
            replayed = [(kind, session) for kind in REPLAYED_BY[build] for session in sessions
                        if build_of(session) == kind]
            layout = {kind: differences(text, kind) for kind in dict(replayed)}
            for kind, session in replayed:
                shown = replay(session, BINARY, tuple(EMULATOR))
                runs.append(Run(document, kind, session, shown, layout[kind],
                                first_difference(shown, session, document)))
        if not runs:
            self.skipTest("the documents show no session of the %s build" % build)
        for run in sorted(runs, key=lambda run: not run.is_told_first()):
            with self.subTest(document=run.document,
                              command=command_that_differs(run.shown, run.session)):
                diff = "\n" + unified(run.session, run.shown)
                if run.is_told_first():
                    self.fail(changed_output(run.beyond) + diff)
                elif "addr2line" in run.session:
                    if run.other_layout:
                        self.skipTest(run.other_layout[0])
                    if run.beyond:
                        self.fail(moved_code(run.kind, "addr2line names other code for the"
                                             " addresses shown: " + run.beyond) + diff)
                elif run.shown != run.session and not run.other_layout:
                    self.fail(moved_code(run.kind, "Only the addresses differ") + diff)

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
                                  "%s rewrites the addresses asked about with those shown"
                                  % REFRESH[build][0])


class SetUp(unittest.TestCase):
    def test_readme_test_command_is_what_ci_runs(self):
        blocks = fenced_blocks(section(read(README), "Set-up on a fresh machine"), "sh")
        self.assertEqual(len(blocks), 2, "the set-up section shows two commands")
        self.assertIn(blocks[1].strip(), read(".ci", "run"))

    def test_readme_shows_the_answers_of_its_first_command(self):
        # The build command runs the program on example/sign.in; the
        # section shows what it prints last, and the opening session runs
        # the same numbers.
        readme = read(README)
        setup = section(readme, "Set-up on a fresh machine")
        self.assertIn("(cd example && ../build-program/sign && cat sign.out)",
                      fenced_blocks(setup, "sh")[0])
        numbers = read("example", "sign.in").splitlines()
        answers = "".join("YES\n" if int(number) % 17 == 0 else "NO\n" for number in numbers)
        self.assertEqual(fenced_blocks(setup, "text"), [answers])
        self.assertTrue(markdown_sessions(readme)[0].text.startswith(
            "$ printf '%s\\n' > sign.in\n" % "\\n".join(numbers)))

    def test_every_shown_output_is_replayed_or_an_illustration(self):
        # A console block is a session that is replayed, an sh block shows
        # commands alone, and the set-up's answers are checked above; any
        # other block shows what a command printed once, and the paragraph
        # that leads to it says so.
        setup = section(read(README), "Set-up on a fresh machine")
        for name in markdown_documents():
            text = read(name)
            for block in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S):
                if block.group(1) in ("console", "sh") or (
                        name == README and block.group(0) in setup):
                    continue
                lead = text[:block.start()].rstrip().rsplit("\n\n", 1)[-1]
                with self.subTest(document=name, block=block.group(2)[:40]):
                    self.assertIn("illustration", lead, "a block of output that no test"
                                  " replays says that it is an illustration")

    def test_readme_is_ascii(self):
        # The Windows zip carries it as README.txt, which tools/release
        # writes in ASCII so that every Windows editor shows it right.
        self.assertEqual([c for c in read(README) if not c.isascii()], [])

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
