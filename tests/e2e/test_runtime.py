"""The program is its own runtime, as its executable file shows: it names
no loader and no library, leaves no symbol for one to fill, has no
constructors that only a C library's start-up would run, and is relocated,
where it is relocated at all, by its own start-up, which applies each
table of relative relocations of a static position-independent program
that has pointers in its data. The Windows program imports the nine calls
of KERNEL32.dll that its platform layer makes and nothing else, carries no
relocations, lies at its fixed base and is entered at its start-up."""

import os
import re
import unittest

from harness import ADDR2LINE_NAME, BINARY, EMULATOR, SANITIZED, TARGET_OS, require_tool
from processes import run_command

# The binutils of the program's own format, named as its addr2line is.
PREFIX = ADDR2LINE_NAME[:-len("addr2line")] if ADDR2LINE_NAME.endswith("addr2line") else ""
# Code that the C library's start-up would run before main, and that no
# start-up of the program's own runs.
CONSTRUCTORS = {".init_array", ".preinit_array", ".ctors", ".init", ".CRT", ".tls"}
WINDOWS_CALLS = {"CreateFileA", "ReadFile", "WriteFile", "CloseHandle", "GetFileType",
                 "GetFileInformationByHandle", "GetStdHandle", "GetLastError", "ExitProcess"}
# tests/runtime/relocated_pointers.cpp, linked with its relative
# relocations packed, where the linker packs them for the processor, and
# in the processor's table of records; unset in a build whose start-up
# relocates nothing.
RELOCATED = {form: os.environ.get("SIGN_RELOCATED_" + form.upper())
             for form in ("packed", "plain")}


def tool_output(name: str, *arguments: str, program: str = BINARY) -> str:
    tool = require_tool(PREFIX + name)
    return run_command([tool, *arguments, program], capture_output=True, text=True, check=True,
                       timeout=60).stdout


def relocation_kinds(program: str) -> set:
    """The kinds of the records of the program's tables of relocations."""
    return set(re.findall(r"^[0-9a-f]+\s+[0-9a-f]+\s+(R_\w+)",
                          tool_output("readelf", "-rW", program=program), re.M))


def relative_kind() -> set:
    """The processor's relative relocation, as the records of the program
    with pointers in its data name it."""
    kinds = relocation_kinds(RELOCATED["plain"])
    if len(kinds) != 1 or not next(iter(kinds)).endswith("_RELATIVE"):
        raise AssertionError("the program with pointers in its data has relocations of the "
                             "kinds %s, not of one relative kind" % sorted(kinds))
    return kinds


@unittest.skipIf(SANITIZED, "the sanitizers' run-time needs the C library and its loader")
class OwnRuntime(unittest.TestCase):
    def test_an_elf_program_needs_nothing_from_outside(self):
        if TARGET_OS != "linux":
            self.skipTest("an ELF executable is the Linux program's")
        headers = tool_output("readelf", "-lW")
        self.assertNotIn("INTERP", headers)
        self.assertEqual(tool_output("readelf", "-dW").count("(NEEDED)"), 0)
        self.assertEqual(tool_output("nm", "-u").split(), [])
        sections = set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", tool_output("readelf", "-SW"), re.M))
        self.assertEqual(sections & CONSTRUCTORS, set())
        # Its start-up applies relative relocations and no other kind.
        self.assertLessEqual(relocation_kinds(BINARY), relative_kind())

    def test_the_windows_program_imports_its_nine_calls_alone(self):
        if TARGET_OS != "windows":
            self.skipTest("the import table is the Windows program's")
        dump = tool_output("objdump", "-p")
        self.assertEqual(re.findall(r"DLL Name: (\S+)", dump), ["KERNEL32.dll"])
        imports = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", dump, re.M))
        self.assertEqual(imports, WINDOWS_CALLS)
        # At the fixed base 0x400000 with no dynamic base, so that the
        # addresses of the failure message are those that addr2line takes,
        # in 8 digits, for the 64-bit program too.
        self.assertRegex(dump, r"ImageBase\s+0*400000\b")
        characteristics = int(re.search(r"DllCharacteristics\s+([0-9a-f]+)", dump).group(1), 16)
        self.assertEqual(characteristics & 0x40, 0, "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE")
        # The loader enters start-up itself, named with the leading
        # underscore of a 32-bit symbol or without one of a 64-bit symbol.
        # (A linker that found no symbol of the entry's name would enter
        # where the code begins; the link makes that warning an error.)
        entry = int(re.search(r"AddressOfEntryPoint\s+([0-9a-f]+)", dump).group(1), 16)
        start = re.search(r"^([0-9a-f]+) T _?startProcess$", tool_output("nm"), re.M)
        self.assertIsNotNone(start, "no startProcess in the symbols")
        self.assertEqual(0x400000 + entry, int(start.group(1), 16))
        sections = set(re.findall(r"^\s*\d+\s+(\S+)\s+[0-9a-f]{8}",
                                  tool_output("objdump", "-h"), re.M))
        self.assertEqual(sections & (CONSTRUCTORS | {".reloc"}), set())


@unittest.skipUnless(RELOCATED["plain"], "only a Linux program of the program's own runtime "
                     "relocates itself")
class RelocatedPointers(unittest.TestCase):
    def test_start_up_applies_each_table_the_program_has(self):
        # (form, the tables of the dynamic section that may hold its
        # relocations: the packed table, or the processor's own kind of
        # table of records)
        rows = [("packed", [{"RELR"}]), ("plain", [{"RELA"}, {"REL"}])]
        for form, tables in rows:
            with self.subTest(form):
                program = RELOCATED[form]
                if program is None:
                    self.skipTest("this processor's linker does not pack relative relocations: "
                                  "only runtime.relocations reads a packed table")
                dynamic = tool_output("readelf", "-dW", program=program)
                filled = {table for table, size in re.findall(r"\((REL[AR]?)SZ\)\s+(\d+)", dynamic)
                          if int(size) > 0}
                self.assertIn(filled, tables, dynamic)
                self.assertLessEqual(relocation_kinds(program), relative_kind())
                run = run_command([*EMULATOR, program], capture_output=True, timeout=60)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))


if __name__ == "__main__":
    unittest.main()
