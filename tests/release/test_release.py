"""Takes the files that tools/release made as a user takes them: installs
the amd64 package with apt-get and removes it again, unpacks the packages
of the other Linux processors, each archive and the Windows zips, runs each
program on the example input and on a failure (under qemu-user where this
machine cannot run it), looks the failure's addresses up with the
debugging information that ships, reads the manual page, and checks the
digests. It takes the files of SIGN_RELEASE_DIR (default: release); -v
names each test as it runs, and TEST, such as Archives, runs only those
named.

    SIGN_RELEASE_DIR=DIR python3 tests/release/test_release.py -v

Installing needs root and changes the machine, so that test runs only with
SIGN_RELEASE_INSTALL=1; CI sets it on its fresh machine."""

import collections
import gzip
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from processors import file_says, processors, program_runner, tool  # noqa: E402
DIR = os.path.abspath(os.environ.get("SIGN_RELEASE_DIR", "release"))
INSTALL = os.environ.get("SIGN_RELEASE_INSTALL") == "1"
CI = os.environ.get("CI") == "true"
WINE_RUN = os.path.join(ROOT, "tools", "wine-run")
EXAMPLE = os.path.join(ROOT, "example", "sign.in")
ADDRESS = re.compile(rb"\$([0-9A-F]{8})")


def version() -> str:
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"^project\(sign VERSION (\S+)", f.read(), re.M).group(1)


VERSION = version()
PACKAGE_VERSION = VERSION + "-1"

Linux = collections.namedtuple("Linux", "architecture processor machine emulator addr2line")
# Each Linux processor released, from processors.table: its Debian
# architecture, the processor its archive is named after, what `file` says
# of its program, what runs the program here (its emulator on the oldest
# processor it is for, the emulator's program first; nothing where this
# x86-64 machine runs it itself) and the addr2line of its binutils. The
# first is this machine's.
LINUX = [Linux(row.debian, row.archive, file_says(row), program_runner(row),
               tool(row, "addr2line")) for row in processors()]
# Each Windows zip released: the name it ends in, and the addr2line of its
# binutils.
WINDOWS = [("win32", "i686-w64-mingw32-addr2line"), ("win64", "x86_64-w64-mingw32-addr2line")]
ZIPS = ["sign-VERSION-%s.zip" % windows for windows, _ in WINDOWS]
PACKAGES = ["%s_PKG_%s.deb" % (name, linux.architecture)
            for linux in LINUX for name in ("sign", "sign-dbgsym")]
ARCHIVES = ["sign-VERSION-%s-linux.tar.gz" % linux.processor for linux in LINUX]


def artefact(name: str) -> str:
    return os.path.join(DIR, name.replace("VERSION", VERSION).replace("PKG", PACKAGE_VERSION))


def output(command: list, **options) -> str:
    return subprocess.run(command, capture_output=True, text=True, check=True, timeout=300,
                          **options).stdout


def example_answers() -> tuple:
    """The example input, and its answers by Python's own remainder by 17."""
    with open(EXAMPLE, "rb") as f:
        sign_in = f.read()
    return sign_in, b"".join(b"YES\r\n" if int(line) % 17 == 0 else b"NO\r\n"
                             for line in sign_in.splitlines())


def run_in_fresh_folder(command: list, sign_in: bytes, **options):
    """The program's run in a new folder: its status, standard output and
    error, and the sign.out it left."""
    with tempfile.TemporaryDirectory(prefix="sign-release-run-") as folder:
        with open(os.path.join(folder, "sign.in"), "wb") as f:
            f.write(sign_in)
        done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120, **options)
        with open(os.path.join(folder, "sign.out"), "rb") as f:
            return done.returncode, done.stdout, done.stderr, f.read()


def require(test: unittest.TestCase, *tools: str):
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        reason = "needs " + ", ".join(missing)
        if CI:
            raise AssertionError(reason + ", and CI must run this test")
        test.skipTest(reason)


def addr2line(tool: str, program: str, address: int) -> list:
    """(routine, source file's name) for an address, inlined routines
    first. c++filt demangles, for MinGW-w64's addr2line -C cannot."""
    lines = output([tool, "-f", "-i", "-e", program, "0x%X" % address]).splitlines()
    routines = output(["c++filt"], input="\n".join(lines[0::2]) + "\n").splitlines()
    return [(routine, os.path.basename(place.split(":")[0]))
            for routine, place in zip(routines, lines[1::2])]


class ProgramChecks:
    """What every program of the release must do wherever it came from."""

    def check_answers_the_example(self, command: list, **options):
        sign_in, answers = example_answers()
        self.assertEqual(run_in_fresh_folder(command, sign_in, **options),
                         (0, b"", b"", answers))

    def check_failure_resolves(self, command: list, tool: str, debug_file: str, **options):
        """A line too short on line 2 fails in the number line test: the
        first address, less one for the call itself, names the statement's
        routine in number_line.cpp, and the next its caller, the driver."""
        status, stdout, stderr, sign_out = run_in_fresh_folder(command, b"187\n\n", **options)
        self.assertEqual((status, stderr, sign_out), (201, b"", b"YES\r\n"))
        self.assertTrue(stdout.startswith(b"Runtime error 201 at $"), stdout)
        failure, _, caller = [int(a, 16) for a in ADDRESS.findall(stdout)][:3]
        self.assertEqual(addr2line(tool, debug_file, failure - 1)[-1],
                         ("sign::answerNumberLine()", "number_line.cpp"))
        self.assertEqual(addr2line(tool, debug_file, caller)[-1][0], "sign::answerThreeLines()")
        return failure


def unpacked(name: str, into: str) -> str:
    """Unpacks an archive as a user would and gives its one top folder."""
    if name.endswith(".zip"):
        output(["unzip", "-q", artefact(name), "-d", into])
    else:
        output(["tar", "-xzf", artefact(name), "-C", into])
    tops = os.listdir(into)
    assert len(tops) == 1, tops
    return os.path.join(into, tops[0])


def members(package: str) -> list:
    """(mode, owner, path) of each member of a .deb, and where the
    member is a link, its target."""
    listing = output(["dpkg-deb", "-c", package]).splitlines()
    return [(fields[0], fields[1], " ".join(fields[5:])) for fields in map(str.split, listing)]


def control(package: str) -> dict:
    fields = {}
    for line in output(["dpkg-deb", "-f", package]).splitlines():
        if not line.startswith(" "):
            name, _, value = line.partition(": ")
            fields[name] = value
    return fields


def status(package: str):
    """dpkg's state of an installed package, None for one that is not."""
    known = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status}", package],
                           capture_output=True, text=True).stdout
    return None if known in ("", "not-installed") else known


class Packages(unittest.TestCase, ProgramChecks):
    def test_lintian_finds_no_error_and_no_warning(self):
        require(self, "lintian")
        done = subprocess.run(["lintian", "--fail-on", "error,warning", *map(artefact, PACKAGES)],
                              capture_output=True, text=True, timeout=600)
        reported = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual((done.returncode, reported), (0, []), done.stdout + done.stderr)

    def test_program_package_carries_readme_beside_its_changelogs(self):
        package = artefact("sign_PKG_amd64.deb")
        doc = "./usr/share/doc/sign/"
        self.assertEqual(sorted(path[len(doc):] for _, _, path in members(package)
                                if path.startswith(doc) and path != doc),
                         ["README.md.gz", "changelog.Debian.gz", "changelog.gz", "copyright"])
        with tempfile.TemporaryDirectory(prefix="sign-release-doc-") as folder:
            output(["dpkg-deb", "-x", package, folder])
            with gzip.open(os.path.join(folder, doc, "README.md.gz")) as f, \
                    open(os.path.join(ROOT, "README.md"), "rb") as readme:
                self.assertEqual(f.read(), readme.read())

    def test_other_packages_hold_what_the_amd64_ones_hold(self):
        for other in LINUX[1:]:
            for name in ("sign_PKG_ARCH.deb", "sign-dbgsym_PKG_ARCH.deb"):
                with self.subTest(architecture=other.architecture, package=name):
                    architectures = (LINUX[0].architecture, other.architecture)
                    packages = [artefact(name.replace("ARCH", arch)) for arch in architectures]
                    # The debugging information's file is named by the
                    # program's build ID, which is the program's own.
                    unnamed = [[(mode, owner, re.sub(r"\.build-id/\S+", ".build-id/ID", path))
                                for mode, owner, path in members(package)]
                               for package in packages]
                    self.assertEqual(unnamed[0], unnamed[1])
                    fields = [control(package) for package in packages]
                    for each, arch in zip(fields, architectures):
                        self.assertEqual(each.pop("Architecture"), arch)
                        each.pop("Installed-Size")
                        each.pop("Build-Ids", None)
                    self.assertEqual(fields[0], fields[1])

    def test_other_programs_answer_and_their_addresses_resolve(self):
        for other in LINUX[1:]:
            with self.subTest(architecture=other.architecture), \
                    tempfile.TemporaryDirectory(prefix="sign-release-deb-") as folder:
                require(self, other.addr2line, *other.emulator[:1])
                for name in ("sign_PKG_%s.deb", "sign-dbgsym_PKG_%s.deb"):
                    output(["dpkg-deb", "-x", artefact(name % other.architecture), folder])
                program = os.path.join(folder, "usr", "bin", "sign")
                # The stripped program, and its one file of debugging
                # information, named by its build ID as the control file says.
                build_id = control(artefact("sign-dbgsym_PKG_%s.deb" % other.architecture))[
                    "Build-Ids"]
                described = output(["file", "-b", program])
                self.assertIn(other.machine, described)
                self.assertRegex(described, r"BuildID\[sha1\]=%s, stripped$" % build_id)
                debug_file = output(["find", os.path.join(folder, "usr", "lib", "debug"),
                                     "-type", "f"]).split()
                self.assertEqual(debug_file, [os.path.join(folder, "usr", "lib", "debug",
                                                           ".build-id", build_id[:2],
                                                           build_id[2:] + ".debug")])
                self.check_answers_the_example(other.emulator + [program])
                self.check_failure_resolves(other.emulator + [program], other.addr2line,
                                            debug_file[0])

    @unittest.skipUnless(INSTALL, "installs the package on this machine: needs"
                         " SIGN_RELEASE_INSTALL=1 and root")
    def test_installs_runs_and_leaves_nothing_behind(self):
        require(self, "apt-get", "man", "addr2line")
        packages = ["sign_PKG_amd64.deb", "sign-dbgsym_PKG_amd64.deb"]
        paths = [path.split(" -> ")[0][1:] for package in packages
                 for _, _, path in members(artefact(package))]
        there_before = {path for path in paths if os.path.lexists(path)}
        apt = ["apt-get", "-y", "-q", "--no-install-recommends"]
        environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        output(apt + ["install", artefact(packages[0])], env=environment)
        try:
            self.assertEqual(shutil.which("sign"), "/usr/bin/sign")
            self.check_answers_the_example(["sign"])
            page = output(["man", "sign"], env=dict(environment, MANWIDTH="80"))
            self.assertRegex(page, r"sign - tell whether each of three long decimal numbers")
            self.assertIn("sign %s" % VERSION, page)
            # The installed program is stripped: its addresses name nothing
            # until its debugging information is installed.
            failure = run_in_fresh_folder(["sign"], b"187\n\n")[1]
            first = int(ADDRESS.findall(failure)[0], 16)
            self.assertEqual(addr2line("addr2line", "/usr/bin/sign", first - 1)[-1][0], "??")
            output(apt + ["install", artefact(packages[1])], env=environment)
            self.check_failure_resolves(["sign"], "addr2line", "/usr/bin/sign")
        finally:
            installed = [package for package in ("sign", "sign-dbgsym") if status(package)]
            output(apt + ["remove", *installed], env=environment)
        self.assertEqual([status(package) for package in ("sign", "sign-dbgsym")], [None, None])
        left = sorted(path for path in paths if os.path.lexists(path) and path not in there_before)
        self.assertEqual(left, [])
        self.assertEqual([name for name in os.listdir("/var/lib/dpkg/info")
                          if name.startswith("sign.") or name.startswith("sign-dbgsym.")], [])


class Archives(unittest.TestCase, ProgramChecks):
    def test_each_linux_archive_holds_a_static_program_that_answers(self):
        for linux, archive in zip(LINUX, ARCHIVES):
            with self.subTest(processor=linux.processor), \
                    tempfile.TemporaryDirectory(prefix="sign-release-tar-") as folder:
                require(self, linux.addr2line, *linux.emulator[:1])
                top = unpacked(archive, folder)
                self.assertEqual(os.path.basename(top),
                                 "sign-%s-%s-linux" % (VERSION, linux.processor))
                self.assertEqual(sorted(os.listdir(top)), ["CHANGELOG.md", "LICENSE",
                                                           "README.md", "sign", "sign.1"])
                program = os.path.join(top, "sign")
                described = output(["file", "-b", program])
                self.assertIn(linux.machine, described)
                self.assertIn("statically linked", described)
                self.check_answers_the_example(linux.emulator + [program])
                # The program as built and tested: its own debugging
                # information names its addresses.
                self.check_failure_resolves(linux.emulator + [program], linux.addr2line, program)
                with open(os.path.join(top, "sign.1")) as f:
                    self.assertTrue(f.readline().startswith(".TH SIGN 1 "))

    def test_windows_zips_run_under_wine_and_their_text_is_ascii_with_cr_lf(self):
        for (windows, resolver), archive in zip(WINDOWS, ZIPS):
            with self.subTest(windows=windows):
                self.check_windows_zip(windows, resolver, archive)

    def check_windows_zip(self, windows: str, resolver: str, archive: str):
        require(self, "unzip", "wine", resolver)
        with tempfile.TemporaryDirectory(prefix="sign-release-zip-") as folder:
            top = unpacked(archive, os.path.join(folder, "unpacked"))
            self.assertEqual(os.path.basename(top), "sign-%s-%s" % (VERSION, windows))
            self.assertEqual(sorted(os.listdir(top)), ["CHANGELOG.txt", "LICENSE.txt",
                                                       "README.txt", "sign.exe", "sign.txt"])
            for name, source in (("README.txt", "README.md"), ("CHANGELOG.txt", "CHANGELOG.md"),
                                 ("LICENSE.txt", "LICENSE"), ("sign.txt", None)):
                with open(os.path.join(top, name), "rb") as f:
                    text = f.read()
                self.assertNotRegex(text, rb"[^\r]\n|\r(?!\n)|\x08", name)
                self.assertTrue(text.isascii(), name)
                if source:
                    with open(os.path.join(ROOT, source), "rb") as f:
                        self.assertEqual(text, f.read().replace(b"\n", b"\r\n"), name)
            with open(os.path.join(top, "sign.txt"), "rb") as f:
                page = f.read().decode("ascii")
            self.assertRegex(page, r"NAME\r\n +sign - tell whether each")
            wine = [WINE_RUN, os.path.join(folder, "wine")]
            try:
                program = [*wine, os.path.join(top, "sign.exe")]
                self.check_answers_the_example(program)
                self.check_failure_resolves(program, resolver, os.path.join(top, "sign.exe"))
            finally:
                subprocess.run([*wine, "--stop"], stdin=subprocess.DEVNULL)

    def test_every_archive_unpacks_with_the_same_modes(self):
        # The program may be run by everyone and every other file read;
        # the zip's entries carry the modes that the tar archives' do.
        require(self, "unzip")
        for name, program in [(archive, "sign") for archive in ARCHIVES] + [
                (name, "sign.exe") for name in ZIPS]:
            with self.subTest(archive=name), \
                    tempfile.TemporaryDirectory(prefix="sign-release-modes-") as folder:
                umask = os.umask(0o022)
                try:
                    top = unpacked(name, folder)
                finally:
                    os.umask(umask)
                modes = {entry: stat.S_IMODE(os.lstat(os.path.join(top, entry)).st_mode)
                         for entry in [".", *os.listdir(top)]}
                self.assertEqual(modes, {entry: 0o755 if entry in (".", program) else 0o644
                                         for entry in modes})

    def test_checksums_pass_and_cover_every_file(self):
        done = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=DIR,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        checked = sorted(line.rsplit(": ", 1)[0] for line in done.stdout.splitlines())
        self.assertEqual(checked, sorted(set(os.listdir(DIR)) - {"SHA256SUMS"}))
        # The release is these files, no fewer and no more.
        named = [os.path.basename(artefact(name))
                 for name in PACKAGES + ARCHIVES + ZIPS]
        self.assertEqual(checked, sorted(named))


def main():
    usage = "usage: python3 tests/release/test_release.py [-v] [TEST...]"
    arguments = sys.argv[1:]
    if arguments == ["--help"]:
        print(usage + "\n\n" + __doc__)
        return
    if any(argument.startswith("-") and argument != "-v" for argument in arguments):
        print(usage, file=sys.stderr)
        sys.exit(2)
    unittest.main(argv=[sys.argv[0], *arguments])


if __name__ == "__main__":
    main()
