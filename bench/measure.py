"""Measures the program against the floor, the GMP program and the least
program on each class of input, side by side: the instructions of the whole
run under callgrind, and the wall time under hyperfine against the least
program's, in paired calls. Then the size of the stripped program of each
build there is, or of its segments where the file is padded to pages larger
than 4 KiB. Exits 1 when a goal is missed.

Every program starts with the same environment, an empty one, as a copy in
a fresh directory whose path has the same length in every run, whoever runs
the bench: under /dev/shm, a file system in memory, where the machine has
one, so that the disk's journal and write-back, which come at their own
times, stay out of the wall time; else under /tmp. The C library's start-up
of the floor and the GMP program reads each environment variable (it looks
for its tunables among them) and the path of the executable, so a caller's
environment of some fifty variables would add the same 26,000 instructions
to each of them.

Usage: python3 bench/measure.py PROGRAM FLOOR GMP LEAST OUTPUT_DIRECTORY"""

import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from processors import cross_builds, native, tool  # noqa: E402

LONG, SHORT, LEAST = "1000 digits", "100 digits", "3 digits"
# Growth of the work beyond start-up from 100 to 1000 digits: the lines
# grow by 997 characters against 97, so linear work grows 10.28 times.
LINEAR = 997 / 97
GROWTH_SLACK = 1.1
ENVIRONMENT = {}
PROGRAMS = ("sign", "floor", "gmp", "least")
# The most the stripped program may be, on each platform.
SIZE_GOAL = 32 * 1024
# Each build's program and the strip of its format, from the top folder of
# the sources: those of processors.table's cross builds, and Windows'; the
# bench's own build stands for x86-64 Linux.
OTHER_BUILDS = tuple(("%s Linux" % row.display, "build-%s/sign" % row.preset, tool(row, "strip"))
                     for row in cross_builds()) + (
    ("32-bit Windows", "build-windows/sign.exe", "i686-w64-mingw32-strip"),
    ("64-bit Windows", "build-win64/sign.exe", "x86_64-w64-mingw32-strip"))
NATIVE_BUILD = "%s Linux" % native().display


def number(rng, digits):
    return str(rng.randrange(10 ** (digits - 1), 10 ** digits))


def value(line):
    """The number a line spells, each character counting its code minus 48:
    the answer of all three programs wherever they answer the line."""
    total = 0
    for character in line:
        total = total * 10 + ord(character) - 48
    return total


def reduces_to_three(line):
    """Whether the program's reduction of a line of digits goes down to three
    digits: each step keeps r - 5d of v = 10r + d and must stay >= 0."""
    v = int(line)
    for _ in range(len(line) - 3):
        v = v // 10 - 5 * (v % 10)
        if v < 0:
            return False
    return True


def classes():
    """Each class: its three lines (written CR LF ended), the programs that
    take it and the goals of the program there, as (measure, against, at
    most), the measure Ir for instructions or us for wall time.
    One line of each set of digit lines is made a multiple of 17, so both
    answers are produced."""
    rng = random.Random(17)

    def three(digits):
        lines = [number(rng, digits) for _ in range(3)]
        lines[0] = str(int(lines[0]) // 17 * 17) if digits > 3 else "187"
        return lines

    def leading_zero():
        lines = []
        while len(lines) < 3:
            line = "0" + number(rng, 999)
            if reduces_to_three(line):
                lines.append(line)
        return lines

    def non_digit():
        """One ':' (value 10) amid digits: the checked reduction still
        computes with the number the line spells, as the floor does, for no
        value leaves 0..207 and no borrow reaches the leading digit."""
        lines = three(1000)
        return [line[:500] + ":" + line[501:] for line in lines]

    return {
        LONG: (three(1000), PROGRAMS, (("Ir", "floor", 0.3), ("Ir", "gmp", 0.6))),
        LEAST: (three(3), PROGRAMS, (("Ir", "floor", 0.15), ("us", "least", 1.15))),
        SHORT: (three(100), PROGRAMS, ()),
        "leading 0": (leading_zero(), PROGRAMS, (("Ir", "floor", 0.5), ("Ir", "gmp", 0.4))),
        "non-digit": (non_digit(), ("sign", "floor", "least"), ()),
    }


def expected(lines):
    return b"".join(b"YES\r\n" if value(line) % 17 == 0 else b"NO\r\n" for line in lines)


def run_checked(binary, directory, lines, sign_in):
    """Runs once and checks the answers against Python's own remainders."""
    done = subprocess.run([binary], cwd=directory, env=ENVIRONMENT, stdin=subprocess.DEVNULL,
                          capture_output=True, check=False)
    sign_out = None
    out_path = os.path.join(directory, "sign.out")
    if os.path.exists(out_path):
        with open(out_path, "rb") as f:
            sign_out = f.read()
        os.remove(out_path)
    if (done.returncode, done.stdout, done.stderr, sign_out) != (0, b"", b"", expected(lines)):
        sys.exit(f"{os.path.basename(binary)} answered {sign_out!r} (status {done.returncode})"
                 f" to {sign_in}")


def instructions(binary, directory, out):
    subprocess.run([shutil.which("valgrind"), "--tool=callgrind", f"--callgrind-out-file={out}",
                    binary], cwd=directory, env=ENVIRONMENT, stdin=subprocess.DEVNULL,
                   capture_output=True, check=True)
    with open(out) as f:
        return int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))


# The wall time of the program is set against the least program's alone,
# which does the job with no more than it needs.
TIMED = ("sign", "least")
# Wall time drifts with what else the machine does, and each hyperfine call
# times one program's runs after the other's: the two are timed in many
# short rounds, in turn forwards and backwards. A round gives each program
# the median of its runs, which a few runs slowed by the machine do not
# move; a program's time is the median of its rounds', and its time
# against the other's the median of the two's ratios round by round, so
# that a slow spell falls on both sides of a ratio alike.
ROUNDS = 40
RUNS = 50


def wall_times(binaries, directory, report):
    """Each program's median seconds in each of ROUNDS hyperfine calls that
    pair them."""
    names = list(binaries)
    medians = {name: [] for name in names}
    for round_number in range(ROUNDS):
        order = names if round_number % 2 == 0 else names[::-1]
        command = [shutil.which("hyperfine"), "-N", "--style", "none", "--warmup", "20", "--runs",
                   str(RUNS), "--export-json", report]
        for name in order:
            command += ["-n", name, binaries[name]]
        subprocess.run(command, cwd=directory, env=ENVIRONMENT, stdin=subprocess.DEVNULL,
                       capture_output=True, check=True)
        with open(report) as f:
            for result in json.load(f)["results"]:
                medians[result["command"]].append(result["median"])
    return medians


def cell(values, name, form):
    return form.format(values[name]) if name in values else "-"


def measure_classes(built, root, work):
    """The instructions and wall times of each program on each class, run in
    the work directory; the inputs, profiles and reports are kept in root."""
    paths = {p: os.path.join(work, p) for p in PROGRAMS}
    for program, binary in zip(PROGRAMS, built):
        shutil.copy(binary, paths[program])
    # Timed as a release installs them, stripped; counted with their
    # symbols, which the kept profiles name the routines by.
    stripped = {p: os.path.join(work, p + "-stripped") for p in TIMED}
    for program in TIMED:
        subprocess.run([shutil.which("strip"), "-o", stripped[program], paths[program]], check=True)
    counts, times = {}, {}
    for name, (lines, programs, _) in classes().items():
        kept = os.path.join(root, name.replace(" ", "-"))
        directory = os.path.join(work, name.replace(" ", "-"))
        for place in (kept, directory):
            os.makedirs(place, exist_ok=True)
            with open(os.path.join(place, "sign.in"), "wb") as f:
                f.write(b"".join(line.encode("latin-1") + b"\r\n" for line in lines))
        binaries = {p: paths[p] for p in programs}
        for binary in binaries.values():
            run_checked(binary, directory, lines, os.path.join(kept, "sign.in"))
        counts[name] = {p: instructions(b, directory, os.path.join(kept, f"callgrind.out.{p}"))
                        for p, b in binaries.items()}
        times[name] = wall_times(stripped, directory, os.path.join(kept, "hyperfine.json"))
    return counts, times


def segments_size(program):
    """The bytes of a stripped ELF program's loaded segments where its file
    is padded between them to a page larger than 4 KiB, else None. On
    64-bit POWER the linker starts a segment on the kernel's 64 KiB page and
    the file holds the padding up to it: the program there is measured by
    what its segments hold, and keeps the page size its kernel needs."""
    with open(program, "rb") as f:
        if f.read(4) != b"\x7fELF":
            return None
    headers = subprocess.run(["readelf", "-lW", program], capture_output=True, text=True,
                             check=True).stdout
    # (offset, size in the file, alignment) of each, in the file's order.
    segments = sorted((int(fields[1], 16), int(fields[4], 16), int(fields[-1], 16))
                      for fields in map(str.split, headers.splitlines()) if fields[:1] == ["LOAD"])
    padded = any(align > 4096 and ahead[0] + ahead[1] + 4096 <= offset < os.path.getsize(program)
                 for ahead, (offset, _, align) in zip(segments, segments[1:]))
    return sum(size for _, size, _ in segments) if padded else None


def stripped_sizes(sign):
    """The stripped size of each build's program there is: the bench's own
    build, then the other platforms' builds where they have been made; for
    a program of larger pages, the size of its segments, named so."""
    builds = [(NATIVE_BUILD, sign, "strip")]
    for platform, path, strip in OTHER_BUILDS:
        if os.path.exists(path):
            builds.append((platform, path, strip))
        else:
            print(f"{platform}: {path} not built, its size not measured")
    sizes = {}
    with tempfile.TemporaryDirectory(prefix="sign-strip-") as work:
        for platform, path, strip in builds:
            copy = os.path.join(work, "program")
            subprocess.run([shutil.which(strip) or strip, "-o", copy, path], check=True)
            segments = segments_size(copy)
            if segments is None:
                sizes[platform] = os.path.getsize(copy)
            else:
                sizes[platform + ", its segments"] = segments
    return sizes


def main():
    usage = "usage: python3 bench/measure.py PROGRAM FLOOR GMP LEAST OUTPUT_DIRECTORY"
    if sys.argv[1:] == ["--help"]:
        print(usage + "\n  measures the four programs, which bench/run builds, side by side")
        return
    if len(sys.argv) != 6 or any(a.startswith("-") for a in sys.argv[1:]):
        print(usage, file=sys.stderr)
        sys.exit(2)
    root = os.path.abspath(sys.argv[5])
    in_memory = os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK)
    with tempfile.TemporaryDirectory(prefix="sign-bench-",
                                     dir="/dev/shm" if in_memory else "/tmp") as work:
        counts, times = measure_classes(sys.argv[1:5], root, work)
    goals = {name: class_goals for name, (_, _, class_goals) in classes().items()}

    missed = []
    print(f"{'input':<12} {'sign Ir':>9} {'floor Ir':>9} {'gmp Ir':>9} {'least Ir':>8}"
          f" {'/floor':>6} {'/gmp':>5}  {'sign us':>7} {'least us':>8} {'/least':>6}"
          f"  {'goal':<32}")
    for name, ir in counts.items():
        us = {p: statistics.median(t) * 1e6 for p, t in times[name].items()}
        ratios = {("Ir", p): ir["sign"] / ir[p] for p in ir if p != "sign"}
        ratios.update({("us", p): statistics.median(own / other for own, other
                                                     in zip(times[name]["sign"], times[name][p]))
                       for p in us if p != "sign"})
        verdicts = []
        for measure, against, most in goals[name]:
            ratio = ratios[(measure, against)]
            met = ratio <= most
            verdicts.append(f"{'' if met else '!'}{measure}<={most:.2f}x {against}")
            if not met:
                missed.append(f"{name}: {measure} {ratio:.2f} x {against}, goal {most:.2f}")
        per_gmp = f"{ratios[('Ir', 'gmp')]:.2f}" if "gmp" in ir else "-"
        print(f"{name:<12} {ir['sign']:>9,} {ir['floor']:>9,} {cell(ir, 'gmp', '{:,}'):>9}"
              f" {ir['least']:>8,} {ratios[('Ir', 'floor')]:>6.2f} {per_gmp:>5}"
              f"  {us['sign']:>7.1f} {us['least']:>8.1f} {ratios[('us', 'least')]:>6.2f}"
              f"  {', '.join(verdicts) or '-':<32}")

    print()
    for program in PROGRAMS:
        long, short, least = (counts[n][program] for n in (LONG, SHORT, LEAST))
        beyond = (long - least) / (short - least)
        mark = ""
        if program == "sign" and beyond > GROWTH_SLACK * LINEAR:
            mark = "  !"
            missed.append(f"growth beyond start-up {beyond:.2f}, goal {GROWTH_SLACK * LINEAR:.2f}")
        print(f"growth 100 -> 1000 digits, {program:<5}: {long / short:5.2f} whole run,"
              f" {beyond:5.2f} beyond start-up (linear: {LINEAR:.2f}){mark}")

    print()
    sizes = stripped_sizes(sys.argv[1])
    width = max(map(len, sizes))
    for platform, size in sizes.items():
        met = size <= SIZE_GOAL
        print(f"stripped program, {platform:<{width}}: {size:>7,} bytes"
              f"  {'' if met else '!'}<={SIZE_GOAL:,}")
        if not met:
            missed.append(f"stripped program on {platform}: {size} bytes, goal {SIZE_GOAL}")

    print()
    print(f"""Ir: instructions of the whole run (callgrind). us: wall time of the stripped
program (hyperfine), the median over {ROUNDS} rounds of the median of {RUNS} runs, the
program and the least program paired in each call and the order turned each round.
/floor, /gmp: the program's instructions per instruction of the floor, of the GMP
program; /least: the median of the rounds' ratios of its wall time to the least
program's. goal: the most the program may cost there; a goal or a growth marked '!'
is missed. '-': that program does not take the input (GMP refuses a non-digit) or
no goal is set. Growth beyond start-up leaves out what a 3-digit run costs; its goal
is at most {GROWTH_SLACK} x linear.""")
    print(f"callgrind profiles: {root}/*/callgrind.out.* (callgrind_annotate FILE)")
    if missed:
        print("goals missed: " + "; ".join(missed))
        sys.exit(1)
    print("every goal met")


if __name__ == "__main__":
    main()
