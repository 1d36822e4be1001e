#!/usr/bin/env python3
"""Runs the operator's whole cycle on the sample board twice, with the Linux programs and with
the Windows programs under Wine, and compares every file of the board byte for byte, and each
program's exit code, standard output and standard error. The passwords that passnotice draws
are random: they are masked in password.dat and usrltr.txt, and only there.

usage: cycle_compare.py LINUX_BIN WINDOWS_BIN WINE
"""
import os
import re
import subprocess
import sys
import tempfile

CYCLE = ["listimport", "signupdups", "indexdups", "likelydups", "welcomer", "passnotice"] + [
    f"answerlist{q}" for q in range(2, 11)] + ["indexfeed"]

# passnotice ends a report line and the letter's password line with the number text of the
# password and one blank.
REPORT_LINE = re.compile(rb"^(.{42})[ 0-9.E+-]+ \r$", re.M)
LETTER_LINE = re.compile(rb"(YOUR NEW PASSWORD WILL BE: )[ 0-9.E+-]+ \r$", re.M)


def masked(name, data):
    """The file's bytes with the passwords replaced, and how many were."""
    if name == "password.dat":
        # The heading's third line ends in "New Password": no number, so no match.
        return REPORT_LINE.subn(rb"\1<password> \r", data)
    if name == "usrltr.txt":
        return LETTER_LINE.subn(rb"\1<password> \r", data)
    return data, 0


def run_cycle(root, command_of, drive_of):
    drive = os.path.join(root, "drive")
    os.makedirs(drive)
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([sys.executable, os.path.join(here, "..", "examples", "sample_board.py"),
                    drive], check=True, stdout=subprocess.DEVNULL)
    hostsys = os.path.join(drive, "hostsys")
    env = dict(os.environ, BBS_DRIVE_C=drive_of(drive))
    console = []
    for program in CYCLE:
        done = subprocess.run(command_of(program), cwd=hostsys, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True)
        console.append((program, done.returncode, done.stdout, done.stderr))
    files = {}
    for directory, _, names in os.walk(drive):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, drive)] = f.read()
    return console, files


def main():
    linux_bin, windows_bin = (os.path.abspath(d) for d in sys.argv[1:3])
    wine = sys.argv[3]
    failures = []
    with tempfile.TemporaryDirectory(prefix="signupkit-cycle-") as scratch:
        linux = run_cycle(os.path.join(scratch, "linux"),
                          lambda p: [os.path.join(linux_bin, p)], lambda d: d)
        windows = run_cycle(os.path.join(scratch, "windows"),
                            lambda p: [wine, os.path.join(windows_bin, p + ".exe")],
                            lambda d: "Z:" + d)
    for (program, *want), (_, *got) in zip(linux[0], windows[0]):
        for what, a, b in zip(("exit code", "standard output", "standard error"), want, got):
            if a != b:
                failures.append(f"{program}: {what}: Linux {a!r}, Windows {b!r}")
        if want[0] != 0:
            failures.append(f"{program}: exit {want[0]} on the sample board: {want[2]!r}")
    if sorted(linux[1]) != sorted(windows[1]):
        failures.append(f"files: Linux {sorted(linux[1])}, Windows {sorted(windows[1])}")
    passwords = 0
    for name in sorted(set(linux[1]) & set(windows[1])):
        a, masked_a = masked(os.path.basename(name), linux[1][name])
        b, masked_b = masked(os.path.basename(name), windows[1][name])
        passwords += masked_a
        if a != b or masked_a != masked_b:
            at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            failures.append(f"{name}: differs at byte {at} (Linux {len(a)} bytes, Windows "
                            f"{len(b)} bytes): {a[at:at + 40]!r} / {b[at:at + 40]!r}")
    if passwords == 0:
        failures.append("no password found to mask: passnotice wrote none")
    for failure in failures:
        print("cycle_compare:", failure)
    print(f"cycle_compare: {len(CYCLE)} programs, {len(linux[1])} files compared, "
          f"{passwords} passwords masked")
    print(f"{1 if not failures else 0} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
