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

for doc in "$source/README.md" "$source"/docs/*.md; do
    [[ -e $doc ]] || continue
    cmp -s "$doc" "$prefix/share/doc/signupkit/$(basename "$doc")" ||
        fail "share/doc/signupkit/$(basename "$doc") is missing or differs from the source"
done

((failures == 0)) || exit 1
echo "installed ${#programs[@]} programs, their pages and the docs into a scratch prefix"
