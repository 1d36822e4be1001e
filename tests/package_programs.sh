# Sourced by install_test.sh and deb_test.sh (which define fail, build and version): what an
# installation must hold.

# Every program, from the list the build keeps.
mapfile -t programs <"$build/programs"
((${#programs[@]} > 0)) || { echo "FAIL: $build/programs names no program" >&2; exit 1; }

# Every program is there and runs.
check_programs() {
    local bin=$1 program out
    for program in "${programs[@]}"; do
        if [[ ! -x $bin/$program ]]; then
            fail "$program is not installed in $bin"
            continue
        fi
        out=$("$bin/$program" --version 2>&1) || fail "$program --version exits $?"
        [[ $out == "$program (signupkit) $version" ]] || fail "$program --version prints '$out'"
    done
}

# Each program has a page that man finds in the installed tree, and every installed page renders
# without warnings, as groff and as man show it.
check_pages() {
    local mandir=$1 program page out
    for program in "${programs[@]}"; do
        page=$(man -M "$mandir" -w "$program" 2>/dev/null) || { fail "man does not find $program(1)"; continue; }
        [[ $page == "$mandir/man1/"* ]] || fail "man finds $program(1) outside the tree, at $page"
    done
    [[ -e $mandir/man7/signupkit.7.gz ]] || fail "signupkit(7) is not installed"
    for page in "$mandir"/man1/*.1* "$mandir"/man7/*.7*; do
        [[ -e $page ]] || { fail "$page is a dangling link"; continue; }
        out=$(zcat -f "$page" | groff -t -ww -z -man -Tutf8 2>&1) || fail "groff fails on $page"
        [[ -z $out ]] || fail "groff warns on $page: $out"
        out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l fails on $page"
        [[ -z $out ]] || fail "man warns on $page: $out"
    done
}
