#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what an operator gets there: every
# program, runnable; a page for each that man finds and renders without warnings; the docs.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
. "$source/tests/package_programs.sh"

prefix=$(mktemp -d /tmp/signupkit-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null

check_programs "$prefix/bin"

# Nothing but the programs goes to bin (no benchmark or test tools).
extra=$(cd "$prefix/bin" && ls | grep -vxF -f <(printf '%s\n' "${programs[@]}") || true)
[[ -z $extra ]] || fail "unexpected files in bin: $extra"

check_pages "$prefix/share/man"

# The docs as in the source, at the same places relative to one another, so that every link
# between them works; the licence as the copyright file.
docdir=$prefix/share/doc/signupkit
for doc in README.md CHANGELOG.md $(cd "$source" && ls docs/*.md docs/*.png); do
    cmp -s "$source/$doc" "$docdir/$doc" || fail "share/doc/signupkit/$doc is missing or differs from the source"
done
for page in "$docdir"/*.md "$docdir"/docs/*.md; do
    # Every relative link of a page: ](target) or ](target#part), web and mail links aside. A
    # page without one is fine (grep's status 1 would fail the pipeline).
    { grep -o '](\([^)#]*\)' "$page" || true; } | sed 's/^](//' | { grep -v -e '^[a-z]*:' -e '^$' || true; } |
        while read -r target; do
            [[ -e $(dirname "$page")/$target ]] ||
                echo "FAIL: ${page#"$docdir"/} links to $target, which is not installed" >&2
        done
done 2>&1 | { ! grep . >&2; } || fail "installed docs link to files that are not installed"
[[ -f $docdir/copyright ]] && grep -q "^License: Expat$" "$docdir/copyright" ||
    fail "share/doc/signupkit/copyright is missing or names no licence"

((failures == 0)) || exit 1
echo "installed ${#programs[@]} programs, their pages and the docs into a scratch prefix"
