"""processors.table against what Debian knows of each architecture, and
CMakePresets.json against what the table gives.

    python3 tests/processors/test_table.py [Rows|Presets]"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from processors import ROOT, processors  # noqa: E402

CI = os.environ.get("CI") == "true"


def debian_facts(architecture: str) -> dict:
    """dpkg-architecture's variables of the architecture as a host."""
    done = subprocess.run(["dpkg-architecture", "-a", architecture], capture_output=True,
                          text=True, check=True, timeout=60)
    return dict(line.split("=", 1) for line in done.stdout.splitlines())


class Rows(unittest.TestCase):
    def test_each_row_is_its_debian_architecture(self):
        if not shutil.which("dpkg-architecture"):
            reason = "needs dpkg-architecture, of the package dpkg-dev"
            if CI:
                raise AssertionError(reason + ", and CI must run this test")
            self.skipTest(reason)
        for row in processors():
            with self.subTest(architecture=row.debian):
                facts = debian_facts(row.debian)
                self.assertEqual(
                    (row.triple, row.cmake, row.bits, row.order),
                    (facts["DEB_HOST_GNU_TYPE"], facts["DEB_HOST_GNU_CPU"],
                     facts["DEB_HOST_ARCH_BITS"], facts["DEB_HOST_ARCH_ENDIAN"]),
                    "processors.table's triple, processor, bits and byte order of %s against"
                    " dpkg-architecture's" % row.debian)

    def test_every_key_names_one_row(self):
        rows = processors()
        for column in ("preset", "debian", "triple"):
            with self.subTest(column=column):
                names = [getattr(row, column) for row in rows]
                self.assertEqual(len(names), len(set(names)), names)


class Presets(unittest.TestCase):
    def test_presets_are_what_the_table_gives(self):
        done = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "presets"), "--check"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
