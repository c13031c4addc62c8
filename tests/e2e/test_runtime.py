"""The program is its own runtime, as its executable file shows: it names
no loader and no library, leaves no symbol for one to fill, has no
constructors that only a C library's start-up would run, and is relocated,
where it is relocated at all, by its own start-up. The Windows program
imports the eight calls of KERNEL32.dll that its platform layer makes and
nothing else, and carries no relocations."""

import re
import unittest

from harness import ADDR2LINE_NAME, BINARY, SANITIZED, TARGET_OS, require_tool
from processes import run_command

# The binutils of the program's own format, named as its addr2line is.
PREFIX = ADDR2LINE_NAME[:-len("addr2line")] if ADDR2LINE_NAME.endswith("addr2line") else ""
# Code that the C library's start-up would run before main, and that no
# start-up of the program's own runs.
CONSTRUCTORS = {".init_array", ".preinit_array", ".ctors", ".init", ".CRT", ".tls"}
WINDOWS_CALLS = {"CreateFileA", "ReadFile", "WriteFile", "CloseHandle", "GetFileType",
                 "GetStdHandle", "GetLastError", "ExitProcess"}


def tool_output(name: str, *arguments: str) -> str:
    tool = require_tool(PREFIX + name)
    return run_command([tool, *arguments, BINARY], capture_output=True, text=True, check=True,
                       timeout=60).stdout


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
        # Its start-up applies relative relocations and no other kind, which
        # readelf calls R_PROCESSOR_RELATIVE on every processor.
        kinds = set(re.findall(r"^[0-9a-f]+\s+[0-9a-f]+\s+(R_\w+)",
                               tool_output("readelf", "-rW"), re.M))
        self.assertEqual({kind for kind in kinds if not re.fullmatch(r"R_\w+_RELATIVE", kind)},
                         set())

    def test_the_windows_program_imports_its_eight_calls_alone(self):
        if TARGET_OS != "windows":
            self.skipTest("the import table is the Windows program's")
        dump = tool_output("objdump", "-p")
        self.assertEqual(re.findall(r"DLL Name: (\S+)", dump), ["KERNEL32.dll"])
        imports = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", dump, re.M))
        self.assertEqual(imports, WINDOWS_CALLS)
        self.assertRegex(dump, r"ImageBase\s+0*400000\b")
        sections = set(re.findall(r"^\s*\d+\s+(\S+)\s+[0-9a-f]{8}",
                                  tool_output("objdump", "-h"), re.M))
        self.assertEqual(sections & (CONSTRUCTORS | {".reloc"}), set())


if __name__ == "__main__":
    unittest.main()
