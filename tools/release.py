"""Makes every file of a release in DIR, from the programs of the builds of
the presets of processors.table's rows and of the windows preset: each is
configured and its program built, which builds nothing again where the
build is up to date, so that after the tests the release ships the very
programs they ran. For each row, with ARCH its Debian architecture and
PROCESSOR its archive's processor:

    sign_VERSION-1_ARCH.deb          /usr/bin/sign, its manual page, its
                                     copyright, changelogs and README
    sign-dbgsym_VERSION-1_ARCH.deb   the program's debugging information,
                                     found by its build ID
    sign-VERSION-PROCESSOR-linux.tar.gz  the static program as built, with
                                     its manual page, README, CHANGELOG and
                                     LICENSE

and once:

    sign-VERSION-win32.zip           sign.exe, the manual page as plain
                                     text, README, changelog and licence,
                                     in ASCII with CR LF
    SHA256SUMS                       the SHA-256 digest of each of them

The release and its date come from CMakeLists.txt, through the build's
VERSION file, and CHANGELOG.md's newest entry must name the same. Every
time stamp is the release date's midnight (UTC), every owner root, every
archive's members sorted, and no build writes its folder into a program,
so that two runs in any folders at any times give the same bytes.

    python3 tools/release.py DIR

tools/release runs this once it has found every tool that it needs.
"""

import datetime
import gzip
import hashlib
import io
import os
import re
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from processors import processors

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
MAINTAINER = "the sign authors <authors@sign.example>"
DEBIAN_REVISION = "1"
DESCRIPTION = """\
tell whether each of three long decimal numbers is a multiple of 17
 sign reads three decimal numbers of up to 1000 digits, one a line, from
 sign.in in the working directory and writes one answer line for each, YES
 or NO, to sign.out. Its test shortens the digit string in checked 16-bit
 arithmetic wherever a step of it fails, and a failed check ends the run
 with a run-time error number and a failure message that gives the
 addresses of the active calls.
"""
# Each Debian architecture, with its preset and the processor the archive
# of the static program is named after.
LINUX_BUILDS = [(row.debian, row.preset, row.archive) for row in processors()]
LINTIAN_OVERRIDES = """\
# Linked statically on purpose: the program opens no shared library and
# relocates nothing at start-up, so the addresses of its failure message
# are those of the file as linked, the same in every run.
sign: statically-linked-binary [usr/bin/sign]
# Made for the project's own releases, not for Debian's archive, so there
# is no bug asking for the package that its first upload would close.
sign: initial-upload-closes-no-bugs [usr/share/doc/sign/changelog.Debian.gz:1]
"""


def fail(why: str):
    sys.exit("tools/release: " + why)


def run(command: list, **options) -> str:
    done = subprocess.run(command, cwd=ROOT, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, **options)
    if done.returncode != 0:
        fail(done.stdout + done.stderr + " ".join(command) + " failed")
    return done.stdout


def build(preset: str) -> str:
    """The folder of the preset's build, with its program built."""
    configured = run(["cmake", "--preset", preset])
    folder = re.search(r"^-- Build files have been written to: (.*)$", configured, re.M).group(1)
    run(["cmake", "--build", "--preset", preset, "--target", "sign"])
    return folder


def cached(folder: str, name: str) -> str:
    with open(os.path.join(folder, "CMakeCache.txt")) as f:
        return re.search(r"^%s:\w+=(.*)$" % name, f.read(), re.M).group(1)


def read(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def write(path: str, content: bytes, mode: int = 0o644):
    os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    os.chmod(path, mode)


def gzipped(content: bytes) -> bytes:
    """gzip -9n: no name and no time in the header."""
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=out, mtime=0) as f:
        f.write(content)
    return out.getvalue()


def crlf(content: bytes) -> bytes:
    return content.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def windows_text(name: str, content: bytes) -> bytes:
    """A text file of the zip as every Windows editor shows it right, an
    older Notepad included, which takes UTF-8 without a byte-order mark for
    the system's code page: ASCII, each line ended by CR LF."""
    if not content.isascii():
        fail("%s holds a character that is not ASCII, which the Windows zip cannot show"
             " right in every editor: write it in ASCII" % name)
    return crlf(content)


class Release:
    """What every file of the release takes from the builds."""

    def __init__(self, folders: dict):
        _, self.version, self.date = read(os.path.join(folders["release"],
                                                       "VERSION")).decode().split()
        self.day = datetime.datetime.strptime(self.date, "%Y-%m-%d").replace(
            tzinfo=datetime.timezone.utc)
        self.epoch = int(self.day.timestamp())
        self.changelog = read(os.path.join(ROOT, "CHANGELOG.md"))
        newest = re.search(rb"^## \[(.*)\] - (.*)$", self.changelog, re.M)
        if not newest or newest.groups() != (self.version.encode(), self.date.encode()):
            fail("CHANGELOG.md's newest entry must be \"## [%s] - %s\", as CMakeLists.txt"
                 " names the release" % (self.version, self.date))
        self.page = read(os.path.join(folders["release"], "man", "sign.1"))
        self.licence = read(os.path.join(ROOT, "LICENSE"))
        self.readme = read(os.path.join(ROOT, "README.md"))


def settle(tree: str, epoch: int):
    """Every folder 0755 and every time stamp the release's, so that neither
    the umask nor the clock reaches the packages."""
    for folder, subfolders, files in os.walk(tree):
        os.chmod(folder, 0o755)
        for name in subfolders + files:
            os.utime(os.path.join(folder, name), (epoch, epoch), follow_symlinks=False)
    os.utime(tree, (epoch, epoch))


def control(fields: list) -> bytes:
    return "".join("%s: %s\n" % field for field in fields).encode()


def debian_package(release: Release, tree: str, out: str, fields: list):
    """A .deb of the tree, with its control file and md5sums; dpkg-deb sorts
    the members, makes root their owner and, with SOURCE_DATE_EPOCH, dates
    the archive's own members."""
    sums = []
    size = 0
    for folder, _, files in os.walk(tree):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                sums.append("%s  %s\n" % (hashlib.md5(read(path)).hexdigest(),
                                          os.path.relpath(path, tree)))
                size += os.path.getsize(path)
    write(os.path.join(tree, "DEBIAN", "md5sums"), "".join(sorted(sums)).encode())
    installed = (size + 1023) // 1024
    write(os.path.join(tree, "DEBIAN", "control"),
          control(fields[:3] + [("Installed-Size", installed)] + fields[3:]))
    settle(tree, release.epoch)
    run(["dpkg-deb", "--root-owner-group", "-Zxz", "--threads-max=1", "--build", tree, out],
        env=dict(os.environ, SOURCE_DATE_EPOCH=str(release.epoch)))
    return os.path.basename(out)


def debian_packages(release: Release, architecture: str, folder: str, work: str, out: str):
    """The program's package, stripped, and its debugging information's,
    as debhelper would make them."""
    package_version = "%s-%s" % (release.version, DEBIAN_REVISION)
    program = os.path.join(folder, "sign")
    objcopy, strip = cached(folder, "CMAKE_OBJCOPY"), cached(folder, "CMAKE_STRIP")
    build_id = re.search(r"Build ID: ([0-9a-f]+)",
                         run([cached(folder, "CMAKE_READELF"), "-n", program])).group(1)

    debug = os.path.join(work, "sign-dbgsym-" + architecture)
    debug_file = os.path.join(debug, "usr", "lib", "debug", ".build-id", build_id[:2],
                              build_id[2:] + ".debug")
    os.makedirs(os.path.dirname(debug_file), mode=0o755)
    run([objcopy, "--only-keep-debug", "--compress-debug-sections", program, debug_file])
    os.chmod(debug_file, 0o644)
    os.makedirs(os.path.join(debug, "usr", "share", "doc"), mode=0o755)
    os.symlink("sign", os.path.join(debug, "usr", "share", "doc", "sign-dbgsym"))

    main = os.path.join(work, "sign-" + architecture)
    installed = os.path.join(main, "usr", "bin", "sign")
    os.makedirs(os.path.dirname(installed), mode=0o755)
    run([strip, "--remove-section=.comment", "--remove-section=.note", "-o", installed, program])
    run([objcopy, "--add-gnu-debuglink", debug_file, installed])
    os.chmod(installed, 0o755)
    write(os.path.join(main, "usr", "share", "man", "man1", "sign.1.gz"), gzipped(release.page))
    doc = os.path.join(main, "usr", "share", "doc", "sign")
    write(os.path.join(doc, "copyright"), copyright_file(release))
    write(os.path.join(doc, "changelog.gz"), gzipped(release.changelog))
    write(os.path.join(doc, "changelog.Debian.gz"), gzipped(debian_changelog(release)))
    write(os.path.join(doc, "README.md.gz"), gzipped(release.readme))
    write(os.path.join(main, "usr", "share", "lintian", "overrides", "sign"),
          LINTIAN_OVERRIDES.encode())

    def package_file(name: str) -> str:
        return os.path.join(out, "%s_%s_%s.deb" % (name, package_version, architecture))

    common = [("Version", package_version), ("Architecture", architecture),
              ("Maintainer", MAINTAINER)]
    program_fields = [("Package", "sign")] + common + [
        ("Section", "math"), ("Priority", "optional"),
        ("Description", DESCRIPTION.rstrip("\n"))]
    debug_fields = [("Package", "sign-dbgsym")] + common + [
        ("Depends", "sign (= %s)" % package_version), ("Section", "debug"),
        ("Priority", "optional"), ("Auto-Built-Package", "debug-symbols"),
        ("Build-Ids", build_id), ("Description", "debug symbols for sign")]
    return [debian_package(release, main, package_file("sign"), program_fields),
            debian_package(release, debug, package_file("sign-dbgsym"), debug_fields)]


def copyright_file(release: Release) -> bytes:
    """The machine-readable form, with LICENSE's holders and terms; Debian
    calls the MIT licence Expat."""
    _, holders, terms = release.licence.decode().split("\n\n", 2)
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: sign\n\n"
            "Files: *\n"
            "Copyright: %s\n"
            "License: Expat\n" % holders.replace("Copyright (c) ", "") +
            "".join(" " + line + "\n" if line else " .\n"
                    for line in terms.strip("\n").split("\n"))).encode()


def debian_changelog(release: Release) -> bytes:
    return ("sign (%s-%s) unstable; urgency=medium\n\n"
            "  * Release %s, as changelog.gz tells.\n\n"
            " -- %s  %s\n" % (release.version, DEBIAN_REVISION, release.version, MAINTAINER,
                              release.day.strftime("%a, %d %b %Y %H:%M:%S +0000"))).encode()


def tar_gz(release: Release, out: str, top: str, members: list):
    """members: (name, bytes, mode), under the one top folder."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        entries = [(top, None, 0o755)] + [(top + "/" + name, content, mode)
                                          for name, content, mode in members]
        for name, content, mode in sorted(entries):
            info = tarfile.TarInfo(name)
            info.mode, info.mtime = mode, release.epoch
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if content is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(content)
                tar.addfile(info, io.BytesIO(content))
    write(out, gzipped(data.getvalue()))


def zip_file(release: Release, out: str, top: str, members: list):
    """members: (name, bytes, mode), under the one top folder. Each entry
    carries its Unix mode, as the archives' members do, for unzip on Linux
    to give it; Windows reads the low byte, the folder attribute."""
    when = release.day.timetuple()[:6]
    with zipfile.ZipFile(out, "w") as archive:
        folder = zipfile.ZipInfo(top + "/", when)
        folder.create_system = 3
        folder.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
        archive.writestr(folder, b"")
        for name, content, mode in sorted(members):
            info = zipfile.ZipInfo(top + "/" + name, when)
            info.create_system = 3
            info.external_attr = (stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, content, compresslevel=9)


def page_as_text(release: Release) -> bytes:
    """The manual page as groff lays it out for a terminal, without the
    overstrikes of bold and underlined words."""
    return subprocess.run(["groff", "-man", "-Tascii", "-P-cbou"], input=release.page,
                          capture_output=True, check=True).stdout


def main():
    usage = "usage: python3 tools/release.py DIR"
    if sys.argv[1:] == ["--help"]:
        print(usage + "\n  makes the release's files in DIR; tools/release checks its tools first")
        return
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        print(usage, file=sys.stderr)
        sys.exit(2)
    out = os.path.abspath(sys.argv[1])
    folders = {preset: build(preset)
               for preset in [preset for _, preset, _ in LINUX_BUILDS] + ["windows"]}
    release = Release(folders)
    os.makedirs(out, exist_ok=True)
    made = []
    with tempfile.TemporaryDirectory(prefix="sign-release-") as work:
        for architecture, preset, _ in LINUX_BUILDS:
            made += debian_packages(release, architecture, folders[preset], work, out)
    for _, preset, processor in LINUX_BUILDS:
        made.append("sign-%s-%s-linux.tar.gz" % (release.version, processor))
        tar_gz(release, os.path.join(out, made[-1]), made[-1][:-len(".tar.gz")],
               [("sign", read(os.path.join(folders[preset], "sign")), 0o755),
                ("sign.1", release.page, 0o644), ("README.md", release.readme, 0o644),
                ("CHANGELOG.md", release.changelog, 0o644),
                ("LICENSE", release.licence, 0o644)])
    made.append("sign-%s-win32.zip" % release.version)
    zip_file(release, os.path.join(out, made[-1]), made[-1][:-len(".zip")],
             [("sign.exe", read(os.path.join(folders["windows"], "sign.exe")), 0o755),
              ("sign.txt", windows_text("the manual page", page_as_text(release)), 0o644),
              ("README.txt", windows_text("README.md", release.readme), 0o644),
              ("CHANGELOG.txt", windows_text("CHANGELOG.md", release.changelog), 0o644),
              ("LICENSE.txt", windows_text("LICENSE", release.licence), 0o644)])
    made.sort()
    write(os.path.join(out, "SHA256SUMS"),
          "".join("%s  %s\n" % (hashlib.sha256(read(os.path.join(out, name))).hexdigest(), name)
                  for name in made).encode())
    for name in made + ["SHA256SUMS"]:
        print("%9d  %s" % (os.path.getsize(os.path.join(out, name)), name))


if __name__ == "__main__":
    main()
