#!/usr/bin/env bash
# Makes the Debian package with cpack, checks its metadata and contents, unpacks it into a
# scratch root and runs programs from there, one of them on a tiny board.
#
# usage: deb_test.sh BUILD_DIR SOURCE_DIR VERSION   (exit 77: skipped)
set -euo pipefail
build=$1 source=$2 version=$3
. "$source/tests/package_programs.sh"

for tool in dpkg-deb:dpkg dpkg:dpkg cpack:cmake; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        echo "SKIP: ${tool%%:*} is not installed (Debian package ${tool#*:}); no .deb to make and test"
        exit 77
    fi
done

scratch=$(mktemp -d /tmp/signupkit-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; exit 1; }
arch=$(dpkg --print-architecture)
deb=$scratch/out/signupkit_${version}_$arch.deb
[[ -f $deb ]] || { ls "$scratch/out" >&2; fail "no $(basename "$deb")"; exit 1; }

# Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == signupkit ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Description) == *sign-up* ]] || fail "Description: $(field Description)"
depends=$(field Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "Depends: $depends"
dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb -I fails"

# Contents: programs under /usr/bin and nothing outside /usr; files owned by root.
listing=$(dpkg-deb -c "$deb")
outside=$(awk '{print $6}' <<<"$listing" | grep -v '^\./usr/' | grep -vx '\./' || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"
not_root=$(awk '$2 != "root/root"' <<<"$listing")
[[ -z $not_root ]] || fail "files not owned by root: $not_root"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
check_programs "$root/usr/bin"
check_pages "$root/usr/share/man"
[[ -f $root/usr/share/doc/signupkit/README.md ]] || fail "the README is not in /usr/share/doc/signupkit"
# Debian's copyright file: the licence's terms, line by line, in the machine-readable format.
copyright=$root/usr/share/doc/signupkit/copyright
[[ $(head -1 "$copyright" 2>/dev/null) == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "/usr/share/doc/signupkit/copyright is missing or not in the machine-readable format"
terms=$(sed -n 's/^ \.\{0,1\}//p' "$copyright" | grep -v '^$')
[[ $terms == "$(sed '1,/^Copyright/d' "$source/LICENSE" | grep -v '^$')" ]] ||
    fail "the copyright file does not carry the terms of LICENSE"
grep -q "^Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")$" "$copyright" ||
    fail "the copyright file does not name the holder of LICENSE"
# Pages gzipped, the changelog a Debian one.
plain=$(find "$root/usr/share/man" -type f ! -name '*.gz')
[[ -z $plain ]] || fail "manual pages not gzipped: $plain"
[[ $(zcat "$root/usr/share/doc/signupkit/changelog.gz" | head -1) == "signupkit ($version) unstable; urgency=medium" ]] ||
    fail "changelog.gz does not start with the entry of $version"

# A real run on a tiny board: one applicant in c:\hostsys\bbssup.txt, answer 2 listed.
board=$scratch/board
mkdir -p "$board/drive/hostsys" "$board/work"
printf '%-18s%-29s%257s%-79s%635s' 1 'TEST USER' '' 'A friend told me' '' >"$board/drive/hostsys/BBSSUP.TXT"
[[ $(stat -c %s "$board/drive/hostsys/BBSSUP.TXT") == 1018 ]] || fail "the fixture is not one record"
(cd "$board/work" && BBS_DRIVE_C=$board/drive "$root/usr/bin/answerlist2") ||
    fail "answerlist2 from the package exits $?"
report=$(tr -d '\r' <"$board/work/quest2.rpt" 2>/dev/null || true)
[[ $report == "     Question 2 Report for : "[0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9]$'\n'"UserID"*"Question Answer:"$'\n'"TEST USER"*"A friend told me"* ]] ||
    fail "quest2.rpt from the package's answerlist2: $report"
out=$("$root/usr/bin/signupdump" --record 1 "$board/drive/hostsys/BBSSUP.TXT")
[[ $out == *'user_id        "TEST USER                    "'* ]] || fail "signupdump from the package: $out"

# The sample board and the script that runs the cycle on a scratch copy of it, with the
# package's programs; the board beside the script stays as it was.
examples=$root/usr/share/doc/signupkit/examples
[[ -f $examples/board/hostsys/BBSSUP.TXT && -f $examples/board/hostsys/USERDAT.RPT ]] ||
    fail "no sample board in /usr/share/doc/signupkit/examples/board"
before=$(cd "$examples" && find . -type f -exec md5sum {} + | sort)
cycle=$(PATH=$root/usr/bin:$PATH sh "$examples/try-the-cycle" "$scratch/cycle" 2>&1) ||
    fail "try-the-cycle exits $?: $cycle"
[[ $(grep -c ' exit 0$' <<<"$cycle") == 16 && -s $scratch/cycle/drive/hostsys/possdup.rpt &&
    -s $scratch/cycle/drive/hostsys/likedup.rpt ]] ||
    fail "try-the-cycle did not run the 16 programs to the end: $cycle"
[[ $(cd "$examples" && find . -type f -exec md5sum {} + | sort) == "$before" ]] ||
    fail "try-the-cycle changed the sample board beside it"

((failures == 0)) || exit 1
echo "$(basename "$deb"): metadata, contents and a run from the unpacked package are right"
