"""The example sessions of README.md, CONTRIBUTING.md, the how-tos of docs/
and the manual page: where each sits in its document, how it reads as the
user sees it, and how it reads when run against a built program.
test_documents compares the two; tools/refresh-examples writes the second
in place of the first."""

import glob
import itertools
import os
import re
import shlex
import subprocess
import sys
import tempfile
from dataclasses import dataclass

from processes import run_command

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from processors import cross_builds, native  # noqa: E402

ADDRESS = re.compile(r"\$[0-9A-F]{8}")


# The builds for Linux on another processor, processors.table's cross
# builds by their presets: the sessions of one are those that run its
# program, build-PRESET/sign, and its how-to, docs/PRESET.md, is headed
# with its display name.
CROSS_BUILDS = {row.preset: row for row in cross_builds()}
# The row of the x86-64 Linux build, whose sessions build_of() names linux.
NATIVE = native()
# The documents name the compiler of the build their addresses come from:
# GCC for the x86-64 Linux build, MinGW-w64's GCC for each Windows build,
# whose sessions are those that run its sign.exe, and Debian's cross
# compiler for each build for another processor.
MADE_BY = {"linux": re.compile(r"made\s+by\s+GCC\s+(\d+\.\d+\.\d+)"),
           **{build: re.compile(r"made\s+by\s+%s\s+(\d+\.\d+\.\d+)"
                                % re.escape(cross.triple + "-g++"))
              for build, cross in CROSS_BUILDS.items()}}
# Each Windows build, by its preset: where its sessions find its program,
# and its compiler's name. Both programs have the how-to docs/windows.md,
# whose section WIN64_SECTION speaks of the 64-bit one, the rest of it of
# the 32-bit one.
WINDOWS_PROGRAMS = {"windows": "build-windows/sign.exe", "win64": "build-win64/sign.exe"}
MADE_BY_FOR_WINDOWS = {"windows": re.compile(r"made\s+by\s+i686-w64-mingw32-g\+\+-posix\s+(\S+)"),
                       "win64": re.compile(r"made\s+by\s+x86_64-w64-mingw32-g\+\+-posix\s+(\S+)")}
WIN64_SECTION = re.compile(r"^## The 64-bit program\n.*?(?=^## |\Z)", re.M | re.S)
ROFF_ESCAPES = {r"\(aq": "'", r"\e": "\\", r"\-": "-", r"\&": ""}
README = "README.md"
CONTRIBUTING = "CONTRIBUTING.md"
PAGE = os.path.join("man", "sign.1.in")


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


def escape_roff(line: str) -> str:
    """A line as an .EX block must hold it to show it as it stands."""
    line = line.replace("\\", r"\e").replace("-", r"\-").replace("'", r"\(aq")
    return r"\&" + line if line.startswith((".", "'")) else line


@dataclass
class Session:
    start: int  # where its text begins in the document's source
    end: int
    text: str  # as the user sees it


def markdown_documents() -> list:
    """README.md, CONTRIBUTING.md and each platform's how-to, docs/NAME.md."""
    how_tos = sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    return [README, CONTRIBUTING, *(os.path.relpath(name, ROOT) for name in how_tos)]


def build_of_document(name: str) -> str:
    """The build whose program a document's text and addresses speak of: that
    of its how-to, docs/windows.md or docs/PRESET.md, else the x86-64 one."""
    how_to = os.path.splitext(os.path.basename(name))[0]
    if os.path.dirname(name) == "docs" and (how_to == "windows" or how_to in CROSS_BUILDS):
        return how_to
    return "linux"


def documents_of(build: str) -> list:
    """The documents whose text speaks of a build, as build_of() names it:
    the Windows how-to speaks of both Windows builds."""
    page = [PAGE] if build == "linux" else []
    speaks_of = "windows" if build == "win64" else build
    return [name for name in markdown_documents() if build_of_document(name) == speaks_of] + page


def parts_speaking_of(text: str, build: str) -> list:
    """The spans of a document's text that speak of a build: in the Windows
    how-to, WIN64_SECTION for the 64-bit program and the rest for the
    32-bit one; elsewhere the whole text."""
    sections = [m.span() for m in WIN64_SECTION.finditer(text)]
    if build == "win64":
        return sections
    if build != "windows":
        return [(0, len(text))]
    bounds = [0, *(edge for span in sections for edge in span), len(text)]
    return list(zip(bounds[0::2], bounds[1::2]))


def markdown_sessions(markdown: str) -> list:
    """The example sessions of a markdown document, its ```console blocks."""
    return [Session(m.start(1), m.end(1), m.group(1))
            for m in re.finditer(r"^```console\n(.*?)^```$", markdown, re.M | re.S)]


def page_sessions(page: str) -> list:
    """The example sessions of the page's EXAMPLES section."""
    examples = page.index(".SH EXAMPLES\n")
    end = page.index(".SH SEE ALSO\n")
    pattern = re.compile(r"^\.EX\n(.*?)^\.EE$", re.M | re.S)
    return [Session(m.start(1), m.end(1),
                    "".join(unescape_roff(line) + "\n" for line in m.group(1).splitlines()))
            for m in pattern.finditer(page, examples, end)]


def commands(session: str) -> list:
    """The commands of a session, each "$ " line up to the next."""
    return [line[2:] for line in session.splitlines() if line.startswith("$ ")]


def masked(text: str) -> str:
    return ADDRESS.sub("$XXXXXXXX", text)


def first_difference(shown: str, session: str, document: str):
    """Where a run first differs from the session beyond its addresses,
    told by the command and the line of its output, or None."""
    command, line = "", 0
    for now, then in itertools.zip_longest(masked(shown).splitlines(),
                                           masked(session).splitlines()):
        if then is not None and then.startswith("$ "):
            command, line = then[2:], 0
        else:
            line += 1
        if now != then:
            return "line %d of what `%s` prints is %s where %s shows %s" % (
                line, command, "missing" if now is None else repr(now), document,
                "none" if then is None else repr(then))
    return None


def command_that_differs(shown: str, session: str) -> str:
    """The command of a session whose output a run first prints otherwise,
    where it differs beyond the addresses or else in them; its first command
    when the run prints it all as shown."""
    for mask in (masked, lambda text: text):
        command = ""
        for now, then in itertools.zip_longest(mask(shown).splitlines(),
                                               mask(session).splitlines()):
            if then is not None and then.startswith("$ "):
                command = then[2:]
            if now != then:
                return command
    return commands(session)[0]


def program_of(build: str) -> str:
    """Where the sessions of a build for another processor find its program."""
    return "build-%s/sign" % build


def build_of(session: str) -> str:
    """The build a session runs: the preset of a Windows build or of a build
    for another processor, or "linux", the x86-64 Linux build."""
    return next((build for build, program in [*WINDOWS_PROGRAMS.items(),
                                              *((cross, program_of(cross))
                                                for cross in CROSS_BUILDS)]
                 if program in session), "linux")


def made_by_the_windows_compiler(binary: str, version: str) -> bool:
    """Whether MinGW-w64's GCC of this version built the program: each of
    its object files carries the compiler's name and version."""
    with open(binary, "rb") as f:
        return b"GCC: (GNU) " + version.encode() + b"\0" in f.read()


def readelf(*arguments) -> str:
    return run_command(["readelf", *arguments], capture_output=True, text=True, check=True,
                       timeout=20).stdout


def compiler_of(binary: str) -> str:
    """The GCC version that built a program, from its .comment section, or
    "clang" and its version for a clang build. The C library's start-up
    code names GCC there in every program, so clang's own line goes first."""
    comment = readelf("-p", ".comment", binary)
    found = re.search(r"clang version (\d+\.\d+\.\d+)", comment)
    if found:
        return "clang " + found.group(1)
    found = re.search(r"GCC: \(.*\) (\d+\.\d+\.\d+)", comment)
    return found.group(1) if found else comment


def header_field(binary: str, name: str) -> str:
    """A field of a program's ELF header as readelf shows it: its Machine,
    the processor it is built for, or its Type, which begins with EXEC for
    a program that is not position-independent."""
    return re.search(r"^\s*%s:\s*(.*)$" % name, readelf("-h", binary), re.M).group(1)


def replay(session: str, binary: str, emulator: tuple = ()) -> str:
    """Runs each command of a session as a user would type it, in a fresh
    directory with the program on the PATH as `sign` (through the emulator,
    if one is named) and at build/sign, for a Windows build at
    build-PRESET/sign.exe with `wine` on the PATH the emulator the tests
    run it through, or for a build for another processor at its
    build-PRESET/sign, which its sessions run through qemu-user themselves
    where this machine cannot run it, and gives the session as
    it then reads, with CR LF shown as a line end."""
    with tempfile.TemporaryDirectory(prefix="sign-document-") as directory:
        path = os.environ.get("PATH", "/usr/bin:/bin")
        bin_dir = os.path.join(directory, "bin")
        os.mkdir(bin_dir)
        if build_of(session) in WINDOWS_PROGRAMS:
            program = WINDOWS_PROGRAMS[build_of(session)]
            os.mkdir(os.path.join(directory, os.path.dirname(program)))
            os.symlink(binary, os.path.join(directory, program))
            wine = os.path.join(bin_dir, "wine")
            with open(wine, "w") as f:
                f.write('#!/bin/sh\nPATH=%s exec %s "$@"\n' % (shlex.quote(path),
                                                              shlex.join(emulator)))
            os.chmod(wine, 0o755)
        elif build_of(session) in CROSS_BUILDS:
            program = program_of(build_of(session))
            os.mkdir(os.path.join(directory, os.path.dirname(program)))
            os.symlink(binary, os.path.join(directory, program))
        else:
            os.mkdir(os.path.join(directory, "build"))
            os.symlink(binary, os.path.join(directory, "build", "sign"))
            on_path = os.path.join(bin_dir, "sign")
            if emulator:
                with open(on_path, "w") as f:
                    f.write('#!/bin/sh\nexec %s "$@"\n' % shlex.join([*emulator, binary]))
                os.chmod(on_path, 0o755)
            else:
                os.symlink(binary, on_path)
        environment = dict(os.environ, PATH=bin_dir + ":" + path)
        shown = ""
        for command in commands(session):
            done = run_command(["bash", "-c", command], cwd=directory, env=environment,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=20)
            shown += "$ " + command + "\n" + done.stdout.decode(errors="replace")
    return shown.replace("\r\n", "\n")
