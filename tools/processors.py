"""The Linux processors of processors.table, one record a row, with what
follows from a row: the tools of its binutils, what runs its program here
and what `file` says of it. The Python tools and tests take them from here;
CMake and the shell scripts read the table themselves."""

import collections
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TABLE = os.path.join(ROOT, "processors.table")
# The table's head: its one comment line of column names split at "|".
HEAD = re.compile(r"#\s*([a-z]+(?:\s*\|\s*[a-z]+)+)\s*$")


def columns(path: str = TABLE) -> list:
    """The names of the table's columns, in order, as its head gives them."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            head = HEAD.match(line)
            if head:
                return [name.strip() for name in head.group(1).split("|")]
    raise ValueError("%s: no head line naming the columns" % path)


COLUMNS = columns()
Processor = collections.namedtuple("Processor", COLUMNS)
# The preset of this x86-64 machine's own build; every other row's preset
# is a cross build's.
NATIVE_PRESET = "release"


def processors(path: str = TABLE) -> list:
    """Every row, in the table's order, with "" for a field of "-"."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                fields = [field.strip() for field in line.split("|")]
                if len(fields) != len(COLUMNS):
                    raise ValueError("%s: %d fields where the table has %d columns: %s"
                                     % (path, len(fields), len(COLUMNS), line.strip()))
                rows.append(Processor(*("" if field == "-" else field for field in fields)))
    return rows


def cross_builds() -> list:
    return [row for row in processors() if row.preset != NATIVE_PRESET]


def native() -> Processor:
    return next(row for row in processors() if row.preset == NATIVE_PRESET)


def tool(row: Processor, name: str) -> str:
    """A tool of the row's binutils: TRIPLE-strip, TRIPLE-addr2line, ..."""
    return "%s-%s" % (row.triple, name)


def package(row: Processor, name: str) -> str:
    """The Debian package of a tool for the row: g++-TRIPLE, binutils-TRIPLE,
    spelled with no underscore."""
    return "%s-%s" % (name, row.triple.replace("_", "-"))


def program_runner(row: Processor) -> list:
    """What runs the row's program on this machine: its emulator, set to
    the oldest processor the program is for, or nothing where this machine
    runs it itself."""
    if not row.emulator:
        return []
    return [row.emulator] + (["-cpu", row.cpu] if row.cpu else [])


def file_says(row: Processor) -> str:
    """How `file` begins to describe the row's program."""
    return "%s-bit %s executable, %s" % (row.bits, "LSB" if row.order == "little" else "MSB",
                                         row.file)


def main():
    usage = "usage: python3 tools/processors.py"
    if sys.argv[1:] == ["--help"]:
        print(usage + "\n  prints each row of processors.table with what follows from it")
        return
    if sys.argv[1:]:
        print(usage, file=sys.stderr)
        sys.exit(2)
    for row in processors():
        print("%s: preset %s, packages %s %s, %s, run by %s" % (
            row.debian, row.preset, package(row, "g++"), package(row, "binutils"), file_says(row),
            " ".join(program_runner(row)) or "this machine"))


if __name__ == "__main__":
    main()
