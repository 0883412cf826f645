#!/bin/sh
# examples/c-dlopen: loads the library by path, converts a file, and fails
# cleanly on a file that is no Velmora library.
host="$1"
library="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf '{"a":1}' > "$dir/in.json"
"$host" "$library" "$dir/in.json" "$dir/out.xml" > "$dir/out" || fail "the host converts"
grep -q "^loaded Velmora [0-9]*\.[0-9]*\.[0-9]*$" "$dir/out" || fail "the host names the version: $(cat "$dir/out")"
grep -q '<json:number name="a">1</json:number>' "$dir/out.xml" || fail "the host's output"
"$host" "$library" "$dir/missing.json" "$dir/x.xml" 2> /dev/null && fail "a missing input fails"
"$host" "$dir/in.json" 2> /dev/null; [ $? -eq 1 ] || fail "a file that is no library fails with 1"

[ "$failures" -eq 0 ] && echo "example dlopen: all passed"
exit "$failures"
