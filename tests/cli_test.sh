#!/bin/sh
# The command line as a user meets it: exit statuses, messages, '-' streams.
velmora="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$velmora" --help | grep -q "velmora json2xml INPUT OUTPUT" || fail "--help shows the usage"
"$velmora" --version | grep -q "^velmora [0-9]" || fail "--version"

printf '{"a":[1,true]}' > "$dir/in.json"
"$velmora" json2xml "$dir/in.json" "$dir/out.xml" || fail "json2xml exits 0"
head -c 5 "$dir/out.xml" | grep -q "<?xml" || fail "json2xml writes JSONx"

printf '[1]' | "$velmora" json2xml - - > "$dir/stdout.xml" || fail "json2xml - - exits 0"
cmp -s "$dir/stdout.xml" "$dir/out.xml" && fail "different inputs give different outputs"
grep -q "<json:number>1</json:number>" "$dir/stdout.xml" || fail "'-' reads standard input and writes standard output"

printf '<order>\n <id>7</id>\n <item sku=X/>\n</order>\n' > "$dir/order.xml"
message=$("$velmora" xml2json "$dir/order.xml" "$dir/order.json" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "malformed XML exits 1 (got $status)"
[ "$message" = "$dir/order.xml:3:12: expected ' or \"" ] || fail "malformed XML message: $message"
[ -e "$dir/order.json" ] && fail "malformed XML leaves no output"

printf '<a>x</a>' > "$dir/a.xml"
"$velmora" xml2json "$dir/a.xml" "$dir/a.json" || fail "xml2json exits 0"
[ "$(cat "$dir/a.json")" = "$(printf '{"a":"x"}\r')" ] || fail "xml2json output"

message=$("$velmora" json2xml "$dir/missing.json" "$dir/x.xml" 2>&1)
[ $? -eq 1 ] || fail "missing input exits 1"
echo "$message" | grep -q "missing.json" || fail "the message names the input: $message"
message=$("$velmora" json2xml "$dir/in.json" "$dir/no/such/x.xml" 2>&1)
[ $? -eq 1 ] || fail "unwritable output exits 1"
echo "$message" | grep -q "no/such/x.xml" || fail "the message names the output: $message"

"$velmora" frobnicate 2>/dev/null; [ $? -eq 2 ] || fail "unknown command exits 2"
# One operand is a batch of one (tests/batch_test.sh); none is a usage error.
"$velmora" json2xml 2>/dev/null; [ $? -eq 2 ] || fail "missing operand exits 2"

[ "$failures" -eq 0 ] && echo "command line: all passed"
exit "$failures"
