#!/bin/sh
# The Windows command under Wine: names in the ANSI code page convert in a
# batch exactly as in the single-file form, and no temporary file is left,
# under any spelling.  In the Wine prefix the Windows tests share
# (wine_env.sh); the scratch folder is made anew each run.
#   tests/windows/run-cli.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/wine_env.sh"
wine_prepare "$build" "$build/velmora.exe"
exe=$(staged "$build/velmora.exe")
work=$(wine_scratch cli-work)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/in"
log="$work/wine.log"
: >"$log"
# What this script writes goes to the user who runs Wine first.
run() {
    wine_own "$work"
    wine_run "$exe" "$@" </dev/null 2>>"$log"
}

# "café": its é is the byte E9 in code page 1252, no UTF-8 text.  "Ã©": the
# bytes C3 A9 in 1252, which read as UTF-8 are "é", another name.
names="café Ã©"
i=0
for name in $names; do
    i=$((i + 1))
    printf '[%d]' "$i" > "$work/in/$name.json"
done
mkdir "$work/single"
for name in $names; do
    run json2xml "$(windows_path "$work/in/$name.json")" "$(windows_path "$work/single/$name.xml")" ||
        fail "the single-file form converts $name.json"
done
grep -q '<json:number>1</json:number>' "$work/single/café.xml" || fail "the single-file form's café.xml"
grep -q '<json:number>2</json:number>' "$work/single/Ã©.xml" || fail "the single-file form's Ã©.xml"

# Into a folder, folders with -r, and beside the input.  On one thread:
# Wine's GlobalMemoryStatusEx, called by two threads at once, can report
# no memory at all, which the library takes for a result that cannot fit.
set --
for name in $names; do set -- "$@" "$(windows_path "$work/in/$name.json")"; done
run json2xml -j 1 -o "$(windows_path "$work/listed")" "$@" > "$work/listed.out" ||
    fail "a batch of ANSI names: $(cat "$work/listed.out")"
run json2xml -j 1 -r -o "$(windows_path "$work/tree")" "$(windows_path "$work/in")" > "$work/tree.out" ||
    fail "-r over ANSI names: $(cat "$work/tree.out")"
run json2xml -j 1 "$@" > "$work/beside.out" || fail "a batch beside its ANSI inputs: $(cat "$work/beside.out")"
# Again, over the outputs now there: each is replaced by a renamed file.
printf 'old' > "$work/listed/café.xml"
run json2xml -j 1 -o "$(windows_path "$work/listed")" "$@" > "$work/listed.out" ||
    fail "a batch over existing outputs of ANSI names: $(cat "$work/listed.out")"
for name in $names; do
    for folder in listed tree in; do
        cmp -s "$work/$folder/$name.xml" "$work/single/$name.xml" || fail "$folder/$name.xml as the single-file form"
    done
done
# One file as input and output: the command's temporary file replaces it,
# once the library has closed the input.
printf '[3]' > "$work/same.json"
run json2xml "$(windows_path "$work/same.json")" "$(windows_path "$work/same.json")" ||
    fail "the single-file form onto its own input"
grep -q '<json:number>3</json:number>' "$work/same.json" || fail "a file converted onto itself holds the result"
left=$(find "$work" -name '*velmora-*' | grep -v wine.log)
[ -z "$left" ] || fail "no temporary file is left: $left"
[ "$(find "$work" -name '*.xml' | wc -l)" -eq 8 ] || fail "eight outputs: $(find "$work" -name '*.xml')"

[ "$failures" -eq 0 ] || cat "$log" >&2
wine_done
[ "$failures" -eq 0 ] && echo "windows command: all passed"
exit "$failures"
