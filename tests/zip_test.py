#!/usr/bin/env python3
"""Makes the Windows zip with CPack and checks it: one folder with every program of the list in
bin/ (static: no DLL beside the system's), the README, the licence, every manual page as HTML
in man/, every file that a page of the zip links to, and a program from the unpacked zip that
runs. The HTML pages speak Windows: every link resolves, headings are no links, and none of the
Linux-only phrases below is left. signupdump.exe's workbook reads back with openpyxl.

usage: zip_test.py BUILD_DIR VERSION WINE
"""
import html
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


# What a Windows reader cannot type or has no use for, each with the form the Windows page
# gives in its place.
LINUX_ONLY = [
    ("drive C: is /", "the real C:"),
    ("export ", "set"),
    ("$BBS_DRIVE_C", "%BBS_DRIVE_C%"),
    ("$TMPDIR", "%TMP%"),
    ("/tmp", "TMP"),
    ("/srv/", "D:\\bbs"),
    ("~/", "D:\\bbs"),
    ("$ cat ", "type"),
    ("$ cp ", "copy"),
    ("$ head", "more"),
    ("| head", "| more"),
    ("| less", "| more"),
    ("truncate", "PowerShell's SetLength"),
    ("stat -c", "dir"),
    ("kill -9", "taskkill /f"),
]
HREF = re.compile(r'href="([^"]*)"')
ID = re.compile(r'id="([^"]*)"')
HEADING = re.compile(r"<h[1-6][^>]*>(.*?)</h[1-6]>", re.S)


def page_problems(name, page, names):
    """What keeps an HTML page from reading well on Windows."""
    text = page.decode()
    ids = set(ID.findall(text))
    linked = False
    for target in HREF.findall(text):
        if re.match(r"[a-z][a-z0-9+.-]*:", target, re.I):
            continue
        file, _, anchor = target.partition("#")
        if file:
            linked = True
            if posixpath.join(posixpath.dirname(name), file) not in names:
                yield f"{name} links to {file}, missing from the zip"
        elif anchor not in ids:
            yield f"{name} links to #{anchor}, no such place in the page"
    if not linked:
        yield f"{name} links to no other page"
    for heading in HEADING.findall(text):
        if "<a " in heading:
            yield f"{name}: the heading {heading!r} is a link"
    words = html.unescape(re.sub(r"<[^>]*>", "", text))
    for phrase, windows in LINUX_ONLY:
        if phrase in words:
            yield f"{name} says {phrase!r} (Windows: {windows})"


def workbook_problems(exe, wine, scratch):
    """signupdump.exe --xlsx on awkward fields, read back by tests/xlsx_readback.py."""
    def index_record(*fields):
        widths = [29, 29, 8, 29, 29, 15, 4]
        return b"".join(f.ljust(w, b" ")[:w] for f, w in zip(fields, widths))
    data = (index_record(b"=1+2", b"_x0041_ literal", b"01/02/60", b"@SUM(A1)", b"-3",
                         b"217-555-0143", b"0143")
            + index_record(b"A\0B\rC\nD\tE\x01", b"\x80\x9a\xe9 JOS\x90", b"", b"", b"",
                           b"", b"0000"))
    with open(os.path.join(scratch, "awkward.dta"), "wb") as f:
        f.write(data)
    run = subprocess.run([wine, exe, "--xlsx", "out.xlsx", "awkward.dta"], cwd=scratch,
                         capture_output=True)
    if run.returncode != 0 or run.stdout or run.stderr:
        yield f"signupdump.exe --xlsx: exit {run.returncode}, {run.stdout!r} {run.stderr!r}"
        return
    fields = "name:0:29,name_line2:29:29,birthday:58:8,address:66:29,address_line2:95:29," \
             "phone:124:15,phone4:139:4"
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    check = subprocess.run([python, os.path.join(os.path.dirname(__file__), "xlsx_readback.py"),
                            os.path.join(scratch, "awkward.dta"), "143", fields,
                            os.path.join(scratch, "out.xlsx")], capture_output=True, text=True)
    if check.returncode != 0:
        yield f"the Windows build's workbook: {check.stdout}{check.stderr}"


def broken_pipe_problems(exe, scratch):
    """signupdump.exe whose reader takes one byte and goes: it ends at once, silent, exit 141.
    Wine itself, not tests/wine-run, which would read the whole output into a file first."""
    with open(os.path.join(scratch, "big.dta"), "wb") as f:
        f.write(b"".join(f"APPLICANT {i}".encode().ljust(143) for i in range(3000)))
    wine = "/usr/lib/wine/wine64"
    command = f"'{wine}' '{exe}' big.dta 2>err.txt | head -c 1 >/dev/null; echo ${{PIPESTATUS[0]}}"
    run = subprocess.run(["bash", "-c", command], cwd=scratch, capture_output=True, text=True,
                         timeout=120)
    err = open(os.path.join(scratch, "err.txt")).read()
    if run.stdout.strip() != "141" or err:
        yield f"signupdump.exe | head -c 1: exit {run.stdout.strip()}, standard error {err!r}"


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
            failures.extend(page_problems(name, page, names))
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
            run = subprocess.run([wine, exe, "--help"], capture_output=True)
            if b"See man\\welcomer.html." not in run.stdout:
                failures.append(f"welcomer.exe --help names no HTML page: {run.stdout!r}")
            dump_exe = os.path.join(unpacked, top, "bin", "signupdump.exe")
            failures.extend(workbook_problems(dump_exe, wine, unpacked))
            failures.extend(broken_pipe_problems(dump_exe, unpacked))
    for failure in failures:
        print("zip_test:", failure)
    print(f"zip_test: {len(names)} entries in {os.path.basename(path)}")
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
