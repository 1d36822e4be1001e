#!/usr/bin/env bash
# Makes the Debian package with cpack and runs lintian -EvIL +pedantic on it: no tag but those
# that cmake/lintian-overrides overrides, each with a comment that gives its reason.
#
# usage: lintian_test.sh BUILD_DIR VERSION   (exit 77: skipped)
set -euo pipefail
build=$1 version=$2

for tool in lintian:lintian dpkg:dpkg cpack:cmake; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        # CI installs lintian; there a missing one is a failure, not a skip.
        if [[ ${CI:-} == true ]]; then
            echo "FAIL: ${tool%%:*} is not installed (Debian package ${tool#*:})" >&2
            exit 1
        fi
        echo "SKIP: ${tool%%:*} is not installed (Debian package ${tool#*:}); the package is not checked"
        exit 77
    fi
done

# A sanitizer build is never packaged: it is built without the package's hardening, which
# would hide what the sanitizers look for, and lintian would rightly say so.
if grep -q '^SIGNUPKIT_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
    echo "SKIP: a sanitizer build; the package is checked in the build of tests/run"
    exit 77
fi

scratch=$(mktemp -d /tmp/signupkit-lintian.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; exit 1; }
deb=$scratch/out/signupkit_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { ls "$scratch/out" >&2; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }

# Tests run as root in CI; lintian only warns about that.
# Every tag, the pedantic ones too; the package's overrides file gives the reason of each
# tag that is meant.
if ! lintian --allow-root -EvIL +pedantic --fail-on error,warning,info,pedantic "$deb" \
    >"$scratch/lintian.log" 2>&1 || grep -q '^[EWIPX]: ' "$scratch/lintian.log"; then
    cat "$scratch/lintian.log" >&2
    echo "FAIL: lintian -EvIL +pedantic shows tags on $(basename "$deb")" >&2
    exit 1
fi
cat "$scratch/lintian.log"
echo "$(basename "$deb"): lintian -EvIL +pedantic shows no tag but the overridden ones"
