#!/bin/sh
# examples/python/convert.py over the built library: both directions and a
# malformed file reported with its position.
python="$1"
source="$2"
library="$3"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cp "$source/examples/order.json" "$source/examples/catalog.xml" "$dir/"
printf '<a>\n<b' > "$dir/bad.xml"
PYTHONPATH="$source/python" VELMORA_LIBRARY="$library" PYTHONDONTWRITEBYTECODE=1 \
    "$python" "$source/examples/python/convert.py" "$dir/order.json" "$dir/catalog.xml" "$dir/bad.xml" \
    > "$dir/out" 2> "$dir/err"
[ $? -eq 1 ] || fail "a malformed file makes the script exit 1"
grep -q '<greeting type="json:string" name="greeting">hello</greeting>' "$dir/out" || fail "in memory: $(cat "$dir/out")"
grep -q "<json:object" "$dir/order.xml" || fail "order.json converted"
head -c 1 "$dir/catalog.json" | grep -q "{" || fail "catalog.xml converted"
grep -qx "$dir/bad.xml:2:3: .*" "$dir/err" || fail "the malformed file's position: $(cat "$dir/err")"

[ "$failures" -eq 0 ] && echo "example python: all passed"
exit "$failures"
