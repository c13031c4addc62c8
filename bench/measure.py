"""Measures the program against the floor on each input, side by side: the
instructions of the whole run under callgrind, and the wall time under
hyperfine. Usage: measure.py PROGRAM FLOOR OUTPUT_DIRECTORY."""

import json
import os
import random
import re
import subprocess
import sys

TARGET = 1.2  # the most instructions the program may cost, per floor instruction


def number(rng, digits):
    return str(rng.randrange(10 ** (digits - 1), 10 ** digits))


def inputs():
    """Each input's three lines, CR LF ended. One line of each random set is
    made a multiple of 17, so both answers are produced."""
    rng = random.Random(17)

    def three(digits):
        lines = [number(rng, digits) for _ in range(3)]
        lines[0] = str(int(lines[0]) // 17 * 17) if digits > 3 else "187"
        return lines

    borrow = "1" + "0" * 998 + "9"  # 9 drops into a window of 00: borrows across 997 zeros
    return {
        "1000 digits": three(1000),
        "3 digits": three(3),
        "borrow": [borrow, "1" + "0" * 997 + "45", "2" + "0" * 996 + "179"],
        "100 digits": three(100),
    }


def expected(lines):
    return b"".join(b"YES\r\n" if int(line) % 17 == 0 else b"NO\r\n" for line in lines)


def run_checked(binary, directory, lines):
    """Runs once and checks the answers against Python's own remainders."""
    done = subprocess.run([binary], cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True)
    with open(os.path.join(directory, "sign.out"), "rb") as f:
        sign_out = f.read()
    if (done.returncode, done.stdout, done.stderr, sign_out) != (0, b"", b"", expected(lines)):
        sys.exit(f"{binary} answered {sign_out!r} (status {done.returncode}) in {directory}")


def instructions(binary, directory, name):
    out = os.path.join(directory, f"callgrind.out.{name}")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary],
                   cwd=directory, stdin=subprocess.DEVNULL, capture_output=True, check=True)
    with open(out) as f:
        return int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1))


def wall_times(program, floor, directory):
    """Mean seconds of each, from one hyperfine run that alternates nothing
    but the two commands."""
    report = os.path.join(directory, "hyperfine.json")
    subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "50", "--runs", "1000",
                    "--export-json", report, "-n", "program", program, "-n", "floor", floor],
                   cwd=directory, stdin=subprocess.DEVNULL, capture_output=True, check=True)
    with open(report) as f:
        results = {r["command"]: r for r in json.load(f)["results"]}
    return results["program"]["mean"], results["floor"]["mean"]


def main():
    program, floor, root = (os.path.abspath(a) for a in sys.argv[1:4])
    measured = {}
    for name, lines in inputs().items():
        directory = os.path.join(root, name.replace(" ", "-"))
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "sign.in"), "wb") as f:
            f.write(b"".join(line.encode() + b"\r\n" for line in lines))
        run_checked(program, directory, lines)
        run_checked(floor, directory, lines)
        measured[name] = (instructions(program, directory, "program"),
                          instructions(floor, directory, "floor"),
                          *wall_times(program, floor, directory))

    print(f"{'input':<12} {'program Ir':>11} {'floor Ir':>9} {'ratio':>6}"
          f" {'program us':>11} {'floor us':>9} {'ratio':>6}")
    for name, (ir, floor_ir, seconds, floor_seconds) in measured.items():
        mark = "" if ir <= TARGET * floor_ir else f"  over {TARGET}"
        print(f"{name:<12} {ir:>11,} {floor_ir:>9,} {ir / floor_ir:>6.2f}"
              f" {seconds * 1e6:>11.1f} {floor_seconds * 1e6:>9.1f}"
              f" {seconds / floor_seconds:>6.2f}{mark}")

    # Linear growth is at most 10; the work beyond start-up is what a 3-digit
    # run does not do.
    long, short, least = (measured[n] for n in ("1000 digits", "100 digits", "3 digits"))
    for label, i in (("program", 0), ("floor", 1)):
        whole = long[i] / short[i]
        beyond = (long[i] - least[i]) / (short[i] - least[i])
        print(f"growth 100 -> 1000 digits, {label}: {whole:.2f} whole run,"
              f" {beyond:.2f} beyond start-up (linear: 10)")
    print(f"callgrind profiles: {root}/*/callgrind.out.* (callgrind_annotate FILE)")


if __name__ == "__main__":
    main()
