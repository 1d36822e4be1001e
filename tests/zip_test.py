#!/usr/bin/env python3
"""Makes the Windows zip with CPack and checks it: one folder with every program of the list in
bin/ (static: no DLL beside the system's), the README, the licence, every manual page as HTML
in man/, every file that a page of the zip links to, and a program from the unpacked zip that
runs.

usage: zip_test.py BUILD_DIR VERSION WINE
"""
import os
import posixpath
import re
import subprocess
import sys
import tempfile
import zipfile

# What Windows itself provides; anything else would have to travel in the zip.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "bcrypt.dll", "user32.dll"}

# The target of a Markdown link or image: [text](target), [text](target "title"),
# [text](<target with blanks>).
LINK = re.compile(rb"\]\(\s*(?:<([^>]*)>|([^)\s]*))")


def linked_files(page_name, page):
    """The names in the zip of the files that a Markdown page links to (not web addresses or
    anchors of the page itself)."""
    here = posixpath.dirname(page_name)
    for bracketed, bare in LINK.findall(page):
        target = (bracketed or bare).decode().partition("#")[0]
        if not target or re.match(r"[a-z][a-z0-9+.-]*:", target, re.I):
            continue
        yield posixpath.normpath(posixpath.join(here, target))


def main():
    build, version, wine = sys.argv[1:4]
    failures = []
    subprocess.run(["cpack", "-G", "ZIP"], cwd=build, check=True, stdout=subprocess.DEVNULL)
    top = f"signupkit-{version}-win64/"
    path = os.path.join(build, f"signupkit-{version}-win64.zip")
    with open(os.path.join(build, "programs")) as f:
        programs = f.read().split()
    with zipfile.ZipFile(path) as archive:
        names = set(archive.namelist())
        expected = {top + "README.md", top + "LICENSE.txt", top + "man/signupkit.html"}
        expected |= {top + f"bin/{p}.exe" for p in programs}
        expected |= {top + f"man/{p}.html" for p in programs}
        for name in sorted(expected - names):
            failures.append(f"missing from the zip: {name}")
        for name in sorted(n for n in names if not n.startswith(top)):
            failures.append(f"outside the folder: {name}")
        for name in sorted(n for n in names if n.endswith(".md")):
            for target in linked_files(name, archive.read(name)):
                if target not in names:
                    failures.append(f"{name} links to {target}, missing from the zip")
        for name in sorted(n for n in names if n.endswith(".html")):
            page = archive.read(name)
            if not page.startswith(b"<!DOCTYPE html>") or b"signupkit" not in page:
                failures.append(f"{name}: not a rendered page")
        with tempfile.TemporaryDirectory(prefix="signupkit-zip-") as unpacked:
            archive.extractall(unpacked)
            exe = os.path.join(unpacked, top, "bin", "welcomer.exe")
            dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe],
                                  capture_output=True, text=True)
            dlls = {line.split()[-1].lower() for line in dump.stdout.splitlines()
                    if "DLL Name:" in line}
            if not dlls or dlls - SYSTEM_DLLS:
                failures.append(f"welcomer.exe needs {sorted(dlls - SYSTEM_DLLS)} beside Windows")
            run = subprocess.run([wine, exe, "--version"], capture_output=True)
            if run.returncode != 0 or run.stdout != f"welcomer (signupkit) {version}\n".encode():
                failures.append(f"welcomer.exe --version: exit {run.returncode}, {run.stdout!r}")
    for failure in failures:
        print("zip_test:", failure)
    print(f"zip_test: {len(names)} entries in {os.path.basename(path)}")
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
