#!/usr/bin/env python3
"""Only the host modules call the system. Fails when a product source outside them includes a
header beyond the C++ library or calls a system function (std::getenv, std::time and errno
included), naming each place as FILE:LINE.

usage: layering_check.py SOURCE_DIR BUILD_DIR   (the build's programs.tsv names the families)
"""
import pathlib
import re
import sys

# The host modules: the one place that may call the system.
HOST_FILES = ["common/host_*"]

# Places that still call the system above the host layer, to be moved behind a host module.
# Each is FILE: WHAT; a file that no longer does is named, to be struck from here.
KNOWN_OFFENDERS = {
    # Scratch files: open, unlink, mkstemp and their Windows counterparts.
    "dupcheck/temp_file_posix.cpp": "the scratch files' system calls",
    "dupcheck/temp_file_windows.cpp": "the scratch files' system calls",
    # SIGNUPKIT_MEMORY read with std::getenv.
    "dupcheck/memory_budget.cpp": "getenv",
    # The errno left by a failed flush of standard output.
    "common/program.cpp": "errno",
    # The errno-to-stop path: strerror of the error a host call gave.
    "common/stop.cpp": "strerror",
    # Standard output's EPIPE, and the workbook library.
    "tools/record_views.cpp": "errno, xlsxwriter.h",
}

# The folders of product code: the library, and the families of the registry's programs.
LIBRARY_DIRS = ["common"]

# The C++ library's headers, the C ones included as <cNAME>, and the compiler's own.
CXX_HEADERS = set("""
algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
climits clocale cmath compare concepts condition_variable csetjmp csignal cstdarg cstddef
cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution expected
filesystem format forward_list fstream functional future initializer_list iomanip ios iosfwd
iostream istream iterator limits list locale map memory memory_resource mutex new numbers
numeric optional ostream queue random ranges ratio regex scoped_allocator set shared_mutex
source_location span sstream stack stdexcept stop_token streambuf string string_view
system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility
valarray variant vector version
emmintrin.h
""".split())

# What the system gives beyond the C++ library's own containers and algorithms.
SYSTEM_CALL = re.compile(
    r"\berrno\b"
    r"|\b(?:std::)?(?:getenv|setenv|putenv|secure_getenv|time|clock|localtime\w*|gmtime\w*|"
    r"strerror\w*|system|popen|signal|raise|getpid|getuid|sysconf)\s*\("
    r"|(?<![\w:>.])::[a-z_][a-z0-9_]*\s*\(")
INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
COMMENT = re.compile(r"//.*|/\*.*?\*/")
STRING = re.compile(r'"(?:\\.|[^"\\])*"')


def is_host(relative):
    return any(pathlib.PurePosixPath(relative).match(pattern) for pattern in HOST_FILES)


def faults(path, relative):
    found = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        include = INCLUDE.match(line)
        if include and include.group(1) not in CXX_HEADERS:
            found.append(f"{relative}:{number}: includes <{include.group(1)}>")
            continue
        code = COMMENT.sub("", STRING.sub('""', line))
        call = SYSTEM_CALL.search(code)
        if call:
            found.append(f"{relative}:{number}: calls the system ({call.group(0).rstrip('( ')})")
    return found


def main():
    root, build = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    rows = (build / "programs.tsv").read_text(encoding="utf-8").splitlines()
    families = sorted({row.split("\t")[1] for row in rows if row})
    failed = False
    offenders_seen = set()
    for folder in LIBRARY_DIRS + families:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            relative = path.relative_to(root).as_posix()
            if is_host(relative):
                continue
            found = faults(path, relative)
            if relative in KNOWN_OFFENDERS:
                if found:
                    offenders_seen.add(relative)
                continue
            for fault in found:
                print(f"{fault}: only the host modules (common/host_*) call the system")
                failed = True
    for relative in sorted(set(KNOWN_OFFENDERS) - offenders_seen):
        print(f"{relative}: no longer calls the system; strike it from KNOWN_OFFENDERS")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
