#!/bin/sh
# The Windows command under Wine: any file name, in or outside the ANSI
# code page, converts in a batch exactly as in the single-file form, no
# temporary file is left, under any spelling, and messages name such files
# as they are.  In the Wine prefix the Windows tests share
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

# The command takes its arguments as UTF-16 and holds them as UTF-8, so
# every name is its own: "café"; "Ã©", whose UTF-8 bytes C3 A9 read in
# code page 1252 are "é"; Chinese characters and a character beyond the
# Basic Multilingual Plane, which code page 1252 cannot spell at all.
names="café Ã© 数据 😀"
count=0
for name in $names; do
    count=$((count + 1))
    printf '[%d]' "$count" > "$work/in/$name.json"
done
mkdir "$work/single"
i=0
for name in $names; do
    i=$((i + 1))
    run json2xml "$(windows_path "$work/in/$name.json")" "$(windows_path "$work/single/$name.xml")" ||
        fail "the single-file form converts $name.json"
    grep -q "<json:number>$i</json:number>" "$work/single/$name.xml" || fail "the single-file form's $name.xml"
done

# Into a folder, folders with -r, and beside the input.  On one thread:
# Wine's GlobalMemoryStatusEx, called by two threads at once, can report
# no memory at all, which the library takes for a result that cannot fit.
set --
for name in $names; do set -- "$@" "$(windows_path "$work/in/$name.json")"; done
run json2xml -j 1 -o "$(windows_path "$work/listed")" "$@" > "$work/listed.out" ||
    fail "a batch of such names: $(cat "$work/listed.out")"
# A folder the batch makes, itself named outside the code page.
run json2xml -j 1 -o "$(windows_path "$work/输出")" "$@" > "$work/made.out" ||
    fail "a batch into a new folder 输出: $(cat "$work/made.out")"
run json2xml -j 1 -r -o "$(windows_path "$work/tree")" "$(windows_path "$work/in")" > "$work/tree.out" ||
    fail "-r over such names: $(cat "$work/tree.out")"
run json2xml -j 1 "$@" > "$work/beside.out" || fail "a batch beside its inputs: $(cat "$work/beside.out")"
# Again, over the outputs now there: each is replaced by a renamed file.
printf 'old' > "$work/listed/café.xml"
run json2xml -j 1 -o "$(windows_path "$work/listed")" "$@" > "$work/listed.out" ||
    fail "a batch over existing outputs of such names: $(cat "$work/listed.out")"
for name in $names; do
    for folder in listed 输出 tree in; do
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
[ "$(find "$work" -name '*.xml' | wc -l)" -eq $((5 * count)) ] ||
    fail "five outputs per name: $(find "$work" -name '*.xml')"
# And back: jsonx2json reads that JSONx into a file of such a name.
run jsonx2json "$(windows_path "$work/same.json")" "$(windows_path "$work/回.json")" ||
    fail "jsonx2json into a name outside the code page"
[ "$(cat "$work/回.json")" = "$(printf '[3]\r')" ] || fail "jsonx2json gives back [3]: $(cat "$work/回.json")"

# Messages keep such names as they are: UTF-8 on a redirected standard
# error.
printf '<a><b></a>' > "$work/数据.xml"
wine_own "$work"
wine_run "$exe" xml2json "$(windows_path "$work/数据.xml")" "$(windows_path "$work/数据.json")" </dev/null \
    >/dev/null 2>"$work/malformed.err"
grep -q "^Z:.*\\数据\.xml:1:" "$work/malformed.err" ||
    fail "the malformed input named in UTF-8: $(cat "$work/malformed.err")"
[ ! -e "$work/数据.json" ] || fail "no output for a malformed input"
wine_run "$exe" json2xml "$(windows_path "$work/缺失.json")" "$(windows_path "$work/缺失.xml")" </dev/null \
    >/dev/null 2>"$work/missing.err"
grep -q "^velmora: Z:.*\\缺失\.json: cannot open the input" "$work/missing.err" ||
    fail "the missing input named in UTF-8: $(cat "$work/missing.err")"
# The same message on a console (script(1) gives Wine a terminal, which
# Wine makes the program's console): written as UTF-16, it shows as
# written.  Wine's console draws blanks as cursor moves, so the screen is
# read without its escape sequences and blanks.
if command -v script >/dev/null 2>&1; then
    timeout 120 script -qec "$runner $wine '$exe' json2xml '$(windows_path "$work/缺失.json")' \
        '$(windows_path "$work/缺失.xml")'" "$work/console.log" </dev/null >/dev/null 2>&1
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console.log" | tr -d ' \r\n' | grep -q -F '缺失.json:cannotopentheinput' ||
        fail "the missing input named on the console: $(cat -v "$work/console.log")"
fi

[ "$failures" -eq 0 ] || cat "$log" >&2
wine_done
[ "$failures" -eq 0 ] && echo "windows command: all passed"
exit "$failures"
