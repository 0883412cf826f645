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

# Line and column are those of the file as written, with CR LF read as LF,
# although the parser decodes references to LF and writes zero bytes over
# names' ends before it fails: counted here on the text before the error.
before='<a>&#10;&#10;</a>\n<b\n></b><c x\n '
printf "$before"'y>\n' | LC_ALL=C awk '{ printf "%s\r\n", $0 }' > "$dir/lines.xml"
line=$(($(printf "$before" | wc -l) + 1))
column=$(printf "$before" | LC_ALL=C awk 'END { print length($0) + 1 }')
message=$("$velmora" xml2json "$dir/lines.xml" "$dir/lines.json" 2>&1)
[ "$message" = "$dir/lines.xml:$line:$column: expected =" ] ||
    fail "malformed XML after rewritten text: $message (not $line:$column)"

printf '<a>x</a>' > "$dir/a.xml"
"$velmora" xml2json "$dir/a.xml" "$dir/a.json" || fail "xml2json exits 0"
[ "$(cat "$dir/a.json")" = "$(printf '{"a":"x"}\r')" ] || fail "xml2json output"

# Each failure in one line naming the file and the system's reason; a name
# holding a newline is quoted, a stream is named.
mkdir "$dir/folder.xml"
nl='
'
while IFS='|' read -r input output expected; do
    input=$(printf '%s' "$input" | sed "s|^D/|$dir/|; s|NL|\\$nl|g")
    output=$(printf '%s' "$output" | sed "s|^D/|$dir/|; s|NL|\\$nl|g")
    message=$("$velmora" json2xml "$input" "$output" 2>&1)
    status=$?
    expected=$(printf '%s' "$expected" | sed "s|D/|$dir/|g")
    [ "$status" -eq 1 ] || fail "json2xml '$input' '$output' exits 1 (got $status)"
    [ "$message" = "$expected" ] || fail "json2xml '$input' '$output' says: $message"
done <<CASES
D/missing.json|D/x.xml|velmora: D/missing.json: cannot open the input: No such file or directory
D/folder.xml|D/x.xml|velmora: D/folder.xml: cannot read the input: Is a directory
D/in.json|D/no/such/x.xml|velmora: D/no/such/x.xml: cannot write the output: No such file or directory
D/missing.json|D/no/such/x.xml|velmora: D/missing.json: cannot open the input: No such file or directory
D/in.json|D/folder.xml|velmora: D/folder.xml: cannot write the output: Is a directory
D/aNLb.json|D/x.xml|velmora: "D/a\nb.json": cannot open the input: No such file or directory
D/in.json|D/noNLsuch/x.xml|velmora: "D/no\nsuch/x.xml": cannot write the output: No such file or directory
CASES
[ -e "$dir/x.xml" ] && fail "a failed conversion leaves no output"
printf '<order>\n <id>7</id>\n <item sku=X/>\n</order>\n' |
    { message=$("$velmora" xml2json - "$dir/order.json" 2>&1); echo "$message"; } > "$dir/stdin.message"
[ "$(cat "$dir/stdin.message")" = "standard input:3:12: expected ' or \"" ] ||
    fail "standard input is named: $(cat "$dir/stdin.message")"
[ -e "$dir/order.json" ] && fail "malformed XML from standard input leaves no output"

# --help and --version check that standard output took their text.
if [ -w /dev/full ]; then
    for args in --help --version "help xml2json"; do
        # shellcheck disable=SC2086
        message=$("$velmora" $args 2>&1 > /dev/full)
        status=$?
        [ "$status" -eq 1 ] || fail "$args to a full device exits 1 (got $status)"
        [ "$message" = "velmora: standard output: cannot write the output: No space left on device" ] ||
            fail "$args to a full device says: $message"
    done
    # A device is written in place: the library's reason for the failed write.
    for args in "json2xml $dir/in.json" "xml2json $dir/a.xml"; do
        # shellcheck disable=SC2086
        message=$("$velmora" $args /dev/full 2>&1)
        status=$?
        [ "$status" -eq 1 ] || fail "$args /dev/full exits 1 (got $status)"
        [ "$message" = "velmora: /dev/full: cannot write the output: No space left on device" ] ||
            fail "$args /dev/full says: $message"
    done
fi
# A regular output is written to a temporary file: a write to it that fails
# (past a file size limit: the command ignores SIGXFSZ itself) gives the
# reason too, leaves the output as it was and removes the temporary file.
mkdir "$dir/limit"
printf 'old' > "$dir/limit/out.xml"
i=0
{ printf '['; while [ $i -lt 400 ]; do printf '%d,' $i; i=$((i + 1)); done; printf '0]'; } > "$dir/limit/in.json"
message=$(ulimit -f 1 && "$velmora" json2xml "$dir/limit/in.json" "$dir/limit/out.xml" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "a write past the file size limit exits 1 (got $status)"
[ "$message" = "velmora: $dir/limit/out.xml: cannot write the output: File too large" ] ||
    fail "a write past the file size limit says: $message"
[ "$(cat "$dir/limit/out.xml")" = old ] || fail "a write past the file size limit leaves the output as it was"
[ "$(ls -A "$dir/limit" | wc -l)" -eq 2 ] || fail "and no temporary file: $(ls -A "$dir/limit")"

# A file of two links is replaced by copying the complete result over it.
# Should that copy fail part-way (here a small file system fills up), the
# old bytes are gone: the message names the kept temporary file, which
# holds the whole result, and nothing else is left.  Needs a private mount
# namespace to mount a small tmpfs in; skipped where that cannot be made.
mkdir "$dir/kept" "$dir/kept/mnt"
{ printf '['; seq -s, 1 30000; printf ']'; } > "$dir/kept/in.json"
"$velmora" json2xml "$dir/kept/in.json" "$dir/kept/expected.xml" || fail "json2xml for the kept case"
kb=$(($(wc -c < "$dir/kept/expected.xml") * 3 / 2 / 1024))
if unshare -m sh -c "mount -t tmpfs -o size=${kb}k tmpfs '$dir/kept/mnt'" 2> /dev/null; then
    unshare -m sh -c '
        mount -t tmpfs -o size="$1"k tmpfs "$2/mnt" && cd "$2/mnt" && printf old > out.xml && ln out.xml second.xml
        "$3" json2xml "$2/in.json" out.xml 2> "$2/message"
        echo $? > "$2/status"
        kept=$(sed -n "s/.*; the whole result is in //p" "$2/message")
        [ -z "$kept" ] || cp "$kept" "$2/kept.xml"
        ls -A > "$2/files"' sh "$kb" "$dir/kept" "$velmora"
    [ "$(cat "$dir/kept/status")" -eq 1 ] || fail "a failed copy over the output exits 1 (got $(cat "$dir/kept/status"))"
    case "$(cat "$dir/kept/message")" in
        "velmora: out.xml: cannot write the output: No space left on device; the whole result is in $dir/kept/mnt/.out.xml.velmora-"*.tmp) ;;
        *) fail "a failed copy over the output says: $(cat "$dir/kept/message")" ;;
    esac
    cmp -s "$dir/kept/kept.xml" "$dir/kept/expected.xml" || fail "the kept temporary file holds the whole result"
    [ "$(grep -c . "$dir/kept/files")" -eq 3 ] || fail "only the kept file is left besides the output's two names: $(cat "$dir/kept/files")"
else
    echo "command line: no private mount namespace: the failed copy over the output is not checked"
fi

# A JSON root that cannot be read: a header-only output with a warning
# saying where reading stopped, or with --strict a failure leaving no file.
# A key a dialect cannot write: a failure naming the key, no file.
# Each line: options|input text (printf format)|exit status|message.
header='<?xml version="1.0" encoding="UTF-8"?><!-- generated by Velmora -->'
while IFS='|' read -r options text expected_status expected; do
    printf "$text" > "$dir/case.json"
    rm -f "$dir/case.xml"
    # shellcheck disable=SC2086
    message=$("$velmora" json2xml $options "$dir/case.json" "$dir/case.xml" 2>&1)
    status=$?
    expected=$(printf '%s' "$expected" | sed "s|IN|$dir/case.json|")
    [ "$status" -eq "$expected_status" ] || fail "json2xml $options '$text' exits $expected_status (got $status)"
    [ "$message" = "$expected" ] || fail "json2xml $options '$text' says: $message"
    if [ "$expected_status" -eq 0 ]; then
        [ "$(tr -d '\r' < "$dir/case.xml")" = "$header" ] || fail "json2xml $options '$text' writes the header only"
    else
        [ -e "$dir/case.xml" ] && fail "json2xml $options '$text' leaves no output"
    fi
done <<CASES
|[1,\\n x]|0|velmora: IN: the JSON root could not be read: expected a value (line 2, column 2); the output holds only the header
--format named|42|0|velmora: IN: the JSON root could not be read: the root is a number, not an object or array (line 1, column 1); the output holds only the header
--strict|[1,\\r\\n x]|1|velmora: IN: the JSON root could not be read: expected a value (line 2, column 2)
--strict --format jelement|[1e999]|1|velmora: IN: the JSON root could not be read: a number too large (line 1, column 7)
--format named|{"a":{"1st":1}}|1|velmora: IN: the key "1st" cannot be written as --format named
--format=jelement-value --strict|{"son":1}|1|velmora: IN: the key "son" cannot be written as --format jelement-value
--format jelement-value|{"0\\\\n\\\\u0001\\\\"":1}|1|velmora: IN: the key "0\\n\\001\\"" cannot be written as --format jelement-value
CASES
# A key is shown whole up to 48 bytes, then by its first 48 and "...".
for size in 47 48 49 301; do
    key="7$(printf "%0$((size - 1))d" 0)"
    printf '{"%s":1}' "$key" > "$dir/case.json"
    shown=$key
    [ "$size" -le 48 ] || shown="$(printf '%s' "$key" | cut -c1-48)..."
    message=$("$velmora" json2xml --format named "$dir/case.json" "$dir/case.xml" 2>&1)
    [ "$message" = "velmora: $dir/case.json: the key \"$shown\" cannot be written as --format named" ] ||
        fail "a key of $size bytes: $message"
done
# The same texts convert as before where nothing refuses them, silently.
printf '{"son":1,"1st":[2]}' > "$dir/case.json"
for format in jsonx jelement; do
    message=$("$velmora" json2xml --strict --format $format "$dir/case.json" "$dir/case.xml" 2>&1) ||
        fail "--format $format takes any key"
    [ -z "$message" ] || fail "--format $format says: $message"
done
# Standard input is named.
message=$(printf '7' | "$velmora" json2xml - - 2>&1 > "$dir/case.xml")
[ "$message" = "velmora: standard input: the JSON root could not be read: the root is a number, not an object or array (line 1, column 1); the output holds only the header" ] ||
    fail "standard input is named: $message"
for command in json2xml xml2json jsonx2json; do
    "$velmora" help $command | grep -q -- "--strict" || fail "help $command tells --strict"
done

"$velmora" frobnicate 2>/dev/null; [ $? -eq 2 ] || fail "unknown command exits 2"
# One operand is a batch of one (tests/batch_test.sh); none, or '-', a
# filter (tests/cli_forms_test.sh).


# ---- Capacities of the command line, each crossed below, at and above ----
# Expected texts are written out here; inputs are made here and removed.

# The JSONx of [1] and the JSON of <a>x</a> as files hold them.
jsonx_one() {
    printf '%s\r\n' '<?xml version="1.0" encoding="UTF-8"?><!-- generated by Velmora -->' \
        '<json:array xsi:schemaLocation="http://www.datapower.com/schemas/json jsonx.xsd" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx">' \
        '	<json:number>1</json:number>' '</json:array>' ''
}
jsonx_one > "$dir/one.expected.xml"
printf '{"a":"x"}\r\n' > "$dir/a.expected.json"

# -j takes 1 to 1024 threads in at most six digits; a count that only
# wraps to a valid one must not pass.
printf '[1]' > "$dir/one.json"
for n in 1023 1024 001024; do
    rm -rf "$dir/j"
    summary=$("$velmora" json2xml -j "$n" -o "$dir/j" "$dir/one.json" 2>&1) || fail "-j $n exits 0: $summary"
    case "$summary" in "1 converted, 0 failed, 3 B in "*) ;; *) fail "-j $n summary: $summary" ;; esac
    cmp -s "$dir/j/one.xml" "$dir/one.expected.xml" || fail "-j $n converts"
done
for n in 1025 0001024 4294968320 18446744073709552640; do
    message=$("$velmora" json2xml -j "$n" -o "$dir/j" "$dir/one.json" 2>&1)
    [ $? -eq 2 ] || fail "-j $n is a usage error"
    case "$message" in *"from 1 to 1024, not '$n'"*) ;; *) fail "-j $n message: $message" ;; esac
done

# ---- where the single-file form writes ----------------------------------
# A regular output is replaced by a temporary file renamed over it, which
# keeps the old file's permission bits; the other kinds are written in place.
temporaries() { ls -a "$1" | grep 'velmora-.*\.tmp$'; }
mkdir "$dir/w"
printf 'old' > "$dir/w/plain.xml"
chmod 640 "$dir/w/plain.xml"
inode_before=$(ls -i "$dir/w/plain.xml")
"$velmora" json2xml "$dir/one.json" "$dir/w/plain.xml" || fail "json2xml onto a regular file exits 0"
cmp -s "$dir/w/plain.xml" "$dir/one.expected.xml" || fail "a regular output gets the result"
[ "$(ls -i "$dir/w/plain.xml")" != "$inode_before" ] || fail "a regular output is replaced, not rewritten in place"
[ "$(stat -c %a "$dir/w/plain.xml")" = 640 ] || fail "a replaced output keeps its permission bits"
"$velmora" json2xml "$dir/one.json" "$dir/w/new.xml" && cmp -s "$dir/w/new.xml" "$dir/one.expected.xml" ||
    fail "an absent output is created"
printf 'old' > "$dir/w/target.xml"
ln -s target.xml "$dir/w/link.xml"
printf 'old' > "$dir/w/first.xml"
ln "$dir/w/first.xml" "$dir/w/second.xml"
"$velmora" json2xml "$dir/one.json" "$dir/w/link.xml" && [ -L "$dir/w/link.xml" ] &&
    cmp -s "$dir/w/target.xml" "$dir/one.expected.xml" || fail "a symbolic link is written through"
"$velmora" json2xml "$dir/one.json" "$dir/w/first.xml" && cmp -s "$dir/w/second.xml" "$dir/one.expected.xml" ||
    fail "a file of two links is written in place, for both names"
mkfifo "$dir/w/fifo.xml"
"$velmora" json2xml "$dir/one.json" "$dir/w/fifo.xml" &
writer=$!
timeout 60 cat "$dir/w/fifo.xml" > "$dir/w/from-fifo"
wait "$writer" && [ -p "$dir/w/fifo.xml" ] && cmp -s "$dir/w/from-fifo" "$dir/one.expected.xml" ||
    fail "a FIFO is written in place"
"$velmora" json2xml "$dir/one.json" /dev/null || fail "a device is written in place"
[ -z "$(temporaries "$dir/w")" ] || fail "no temporary file is left: $(temporaries "$dir/w")"

# The longest name the file system takes, through a temporary file whose
# own name must not be longer.
limit=$(getconf NAME_MAX "$dir" 2>/dev/null) || limit=0
if [ "$limit" -gt 16 ] 2>/dev/null; then
    long=$dir/w/$(printf "%$((limit - 5))s" '' | tr ' ' n)
    printf '<a>x</a>' > "$long.xml"
    "$velmora" xml2json "$long.xml" "$long.json" && cmp -s "$long.json" "$dir/a.expected.json" ||
        fail "an output name of $limit bytes"
    rm -f "$long.xml" "$long.json"
fi

# An output this user may not write is refused before converting, with the
# reason.  Root writes anything: as root the check runs as nobody.
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    $as_user "$velmora" --version > /dev/null 2>&1 || as_user=none
fi
if [ "$as_user" = none ]; then
    echo "command line: running as root and cannot become nobody: the read-only output is not checked"
else
    mkdir -m 777 "$dir/user" && chmod 755 "$dir"
    $as_user sh -c "cd '$dir/user' && printf '[1]' > in.json && printf 'old' > ro.xml && chmod 444 ro.xml"
    message=$($as_user "$velmora" json2xml "$dir/user/in.json" "$dir/user/ro.xml" 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "a read-only output exits 1 (got $status)"
    [ "$message" = "velmora: $dir/user/ro.xml: cannot write the output: Permission denied" ] ||
        fail "a read-only output says: $message"
    [ "$(cat "$dir/user/ro.xml")" = old ] && [ "$(stat -c %a "$dir/user/ro.xml")" = 444 ] ||
        fail "a read-only output is left as it was"
    # A writable file in a folder that takes no new file: written in place.
    $as_user sh -c "mkdir '$dir/user/shut' && printf 'old' > '$dir/user/shut/out.xml' && chmod 555 '$dir/user/shut'"
    $as_user "$velmora" json2xml "$dir/user/in.json" "$dir/user/shut/out.xml" &&
        cmp -s "$dir/user/shut/out.xml" "$dir/one.expected.xml" ||
        fail "an output in a read-only folder is written in place"
    $as_user chmod 755 "$dir/user/shut"
    [ -z "$(temporaries "$dir/user")" ] || fail "no temporary file is left: $(temporaries "$dir/user")"
fi
# Another user's file keeps its owner and group: root gives them to the
# file that replaces it; anyone else writes it in place (in a sticky folder
# it could not even rename over it).  Needs two users: as root only.
if [ -n "$as_user" ] && [ "$as_user" != none ]; then
    printf 'old' > "$dir/user/theirs.xml" && chown nobody "$dir/user/theirs.xml" && chmod 604 "$dir/user/theirs.xml"
    owned_before=$(stat -c %u:%g:%a "$dir/user/theirs.xml")
    "$velmora" json2xml "$dir/one.json" "$dir/user/theirs.xml" &&
        cmp -s "$dir/user/theirs.xml" "$dir/one.expected.xml" || fail "root converts onto another user's file"
    [ "$(stat -c %u:%g:%a "$dir/user/theirs.xml")" = "$owned_before" ] ||
        fail "another user's file keeps owner, group and bits: $(stat -c %u:%g:%a "$dir/user/theirs.xml")"
    mkdir -m 1777 "$dir/user/sticky" && printf 'old' > "$dir/user/sticky/out.xml" &&
        chmod 666 "$dir/user/sticky/out.xml"
    $as_user "$velmora" json2xml "$dir/user/in.json" "$dir/user/sticky/out.xml" &&
        cmp -s "$dir/user/sticky/out.xml" "$dir/one.expected.xml" || fail "a writable file of root's in a sticky folder"
    [ "$(stat -c %u "$dir/user/sticky/out.xml")" = 0 ] || fail "which stays root's"
    [ -z "$(temporaries "$dir/user/sticky")$(temporaries "$dir/user")" ] ||
        fail "no temporary file is left: $(temporaries "$dir/user/sticky") $(temporaries "$dir/user")"
fi

# An existing OUTPUT ending in the input's own extension, letter case
# ignored, is refused before anything is read (the input here is a FIFO
# nobody writes: reading it would hang), unless --force; the same file
# named twice converts onto itself.  Each line: options|input|output|exit
# status|message ('' for none); OUT is the output's path.
mkdir "$dir/r" "$dir/r/sub"
refusal_json="refusing to write XML over an existing .json file (use -o DIR to convert both, or --force)"
refusal_xml="refusing to write JSON over an existing .xml file (use -o DIR to convert both, or --force)"
while IFS='|' read -r command options input output expected_status expected; do
    rm -f "$dir/r/"*.* && mkfifo "$dir/r/fifo.json" "$dir/r/fifo.xml"
    printf '[1]' > "$dir/r/a.json"; printf '<a>x</a>' > "$dir/r/a.xml"
    for name in b.json B.Json b.xml C.XML; do printf 'old' > "$dir/r/$name"; done
    # shellcheck disable=SC2086
    message=$(cd "$dir/r" && timeout 20 "$velmora" $command $options "$input" "$output" 2>&1)
    status=$?
    expected=$(printf '%s' "$expected" | sed "s|OUT|$output|; s|JSONREF|$refusal_json|; s|XMLREF|$refusal_xml|")
    [ "$status" -eq "$expected_status" ] || fail "$command $options $input $output exits $expected_status (got $status)"
    [ "$message" = "$expected" ] || fail "$command $options $input $output says: $message"
    if [ "$expected_status" -eq 2 ]; then
        [ "$(cat "$dir/r/$output")" = old ] || fail "$command $input $output leaves the output as it was"
    fi
done <<CASES
json2xml||fifo.json|b.json|2|velmora: OUT: JSONREF
json2xml||fifo.json|B.Json|2|velmora: OUT: JSONREF
xml2json||fifo.xml|b.xml|2|velmora: OUT: XMLREF
xml2json||fifo.xml|C.XML|2|velmora: OUT: XMLREF
jsonx2json||fifo.xml|b.xml|2|velmora: OUT: XMLREF
jsonx2json|--lf|fifo.xml|C.XML|2|velmora: OUT: XMLREF
json2xml||-|./b.json|2|velmora: OUT: JSONREF
json2xml||a.json|a.json|0|
json2xml||a.json|./sub/../a.json|0|
xml2json||a.xml|./a.xml|0|
json2xml|--force|a.json|B.Json|0|
xml2json|--force|a.xml|b.xml|0|
json2xml||a.json|new.json|0|
json2xml||a.json|b.xml|0|
xml2json||a.xml|b.json|0|
CASES
# The glob that gives the two-operand form: two JSON files and nothing else.
rm -rf "$dir/r" && mkdir "$dir/r"
printf '[1]' > "$dir/r/a.json"; printf '[2]' > "$dir/r/b.json"
(cd "$dir/r" && "$velmora" json2xml *.json 2> /dev/null); status=$?
[ "$status" -eq 2 ] || fail "json2xml *.json with two files exits 2 (got $status)"
[ "$(cat "$dir/r/a.json")$(cat "$dir/r/b.json")" = '[1][2]' ] && [ "$(ls "$dir/r" | wc -l)" -eq 2 ] ||
    fail "json2xml *.json with two files changes nothing: $(ls "$dir/r")"
# -n keeps an existing output in the two-operand form too, and says so.
message=$("$velmora" json2xml -n "$dir/r/a.json" "$dir/r/b.json" 2>&1) || fail "-n with an existing output exits 0"
[ "$message" = "velmora: $dir/r/b.json: exists, left as it is (-n)" ] || fail "-n says: $message"
[ "$(cat "$dir/r/b.json")" = '[2]' ] || fail "-n leaves the output as it was"

# Interrupted: SIGINT, SIGTERM, SIGHUP and SIGQUIT end the command with
# 128 + the signal, the output as it was and no temporary file left.
# First while the input is being read: a FIFO this script holds open, so
# the command is there for sure.  A shell starts background commands with
# SIGINT and SIGQUIT ignored, which the command keeps: env gives them back.
signals="TERM:143 HUP:129"
env --default-signal=INT,QUIT true 2>/dev/null && signals="INT:130 QUIT:131 $signals"
# Kills `pid` should it still run after a minute: a hang shows as 137.
watchdog() { (sleep 60 & trap 'kill $!; exit' TERM; wait; kill -KILL "$1") > /dev/null 2>&1 & }
for pair in $signals; do
    signal=${pair%:*}
    mkdir "$dir/s" && mkfifo "$dir/s/in.json" && printf 'old' > "$dir/s/out.xml"
    env --default-signal=INT,QUIT "$velmora" json2xml "$dir/s/in.json" "$dir/s/out.xml" < /dev/null &
    pid=$!
    # Should the command end without opening its input, this opens the FIFO
    # for it, so that the script does not wait forever below.
    (sleep 60 & trap 'kill $!; exit' TERM; wait; : 4<> "$dir/s/in.json") < /dev/null > /dev/null 2>&1 &
    guard=$!
    watchdog "$pid"; dog=$!
    exec 3> "$dir/s/in.json"  # returns once the command opened its input
    printf '[1,' >&3
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    exec 3>&-
    kill "$guard" "$dog" 2>/dev/null
    [ "$status" -eq "${pair#*:}" ] || fail "SIG$signal while reading exits ${pair#*:} (got $status)"
    [ "$(cat "$dir/s/out.xml")" = old ] || fail "SIG$signal while reading leaves the output as it was"
    [ -z "$(temporaries "$dir/s")" ] || fail "SIG$signal while reading leaves no temporary file: $(temporaries "$dir/s")"
    rm -rf "$dir/s"
done
# Then while the result is written: a large input, the signal sent once its
# temporary file is there.  A command that finished before the signal took
# is no failure, only no case: the round is tried again, at most five times.
mkdir "$dir/s"
{ printf '['; seq -s, 0 1500000; printf ']'; } > "$dir/s/in.json"
for pair in $signals; do
    signal=${pair%:*}
    round=0
    while [ $round -lt 5 ]; do
        round=$((round + 1))
        printf 'old' > "$dir/s/out.xml"
        env --default-signal=INT,QUIT "$velmora" json2xml "$dir/s/in.json" "$dir/s/out.xml" < /dev/null &
        pid=$!
        watchdog "$pid"; dog=$!
        n=0
        while [ $n -lt 2000 ] && [ -z "$(temporaries "$dir/s")" ] && kill -0 "$pid" 2> /dev/null; do
            sleep 0.005; n=$((n + 1))
        done
        kill -"$signal" "$pid" 2> /dev/null
        wait "$pid"
        status=$?
        kill "$dog" 2>/dev/null
        [ -z "$(temporaries "$dir/s")" ] || fail "SIG$signal while writing leaves no temporary file: $(temporaries "$dir/s")"
        [ "$status" -eq 0 ] && continue
        [ "$status" -eq "${pair#*:}" ] || fail "SIG$signal while writing exits ${pair#*:} (got $status)"
        [ "$(cat "$dir/s/out.xml")" = old ] || fail "SIG$signal while writing leaves the output as it was"
        break
    done
    [ "$status" -eq 0 ] && echo "command line: SIG$signal came after the conversion in five rounds: not checked while writing"
done
rm -rf "$dir/s"

# A reader that goes away: SIGPIPE ends the command silently with 141.
{ printf '<r>'; seq -f '<i>%g</i>' 1 100000 | tr -d '\n'; printf '</r>'; } > "$dir/pipe.xml"
{ "$velmora" xml2json "$dir/pipe.xml" - 2> "$dir/pipe.err"; echo $? > "$dir/pipe.status"; } | head -c1 > /dev/null
[ "$(cat "$dir/pipe.status")" -eq 141 ] || fail "a closed pipe exits 141 (got $(cat "$dir/pipe.status"))"
[ -s "$dir/pipe.err" ] && fail "a closed pipe says nothing: $(cat "$dir/pipe.err")"

# Out of descriptors: the failed open's own reason.  (No redirection after
# the limit: the shell would need a descriptor to save.  A build that loads
# shared libraries cannot start with none left.)
if (exec 2>&1; ulimit -n 3 && exec "$velmora" --version) > /dev/null; then
    message=$(exec 2>&1; ulimit -n 3 && exec "$velmora" json2xml "$dir/in.json" "$dir/fd.xml")
    status=$?
    [ "$status" -eq 1 ] || fail "no descriptor left exits 1 (got $status)"
    [ "$message" = "velmora: $dir/in.json: cannot open the input: Too many open files" ] ||
        fail "no descriptor left says: $message"
else
    echo "command line: this build cannot start with three descriptors: EMFILE not checked"
fi

# The large cases: run by the plain build only, the sanitizer builds leave
# them out.
large_cases() {
    # 1025 files on 1023 and 1024 threads: one file more than threads, or two.
    mkdir "$dir/many"
    i=0
    while [ $i -lt 1025 ]; do
        printf '<a>%d</a>' $i > "$dir/many/f$(printf %04d $i).xml"
        printf '{"a":"%d"}\r\n' $i >> "$dir/many.expected"
        i=$((i + 1))
    done
    for n in 1023 1024; do
        rm -rf "$dir/many-out"
        summary=$("$velmora" xml2json -j $n -r -o "$dir/many-out" "$dir/many" 2>&1) || fail "1025 files on $n threads exit 0"
        case "$summary" in "1025 converted, 0 failed, "*) ;; *) fail "1025 files on $n threads: $summary" ;; esac
        cat "$dir/many-out"/*.json > "$dir/many.got"
        cmp -s "$dir/many.got" "$dir/many.expected" || fail "1025 files on $n threads convert exactly"
    done
    rm -rf "$dir/many" "$dir/many-out" "$dir/many.got" "$dir/many.expected"

    # From 16 MiB on, the command prepares the heap before converting; the
    # read buffer of a pipe, starting at 64 KiB, doubles to 16 MiB too.  A
    # file of N bytes: 1000 blanks, the root, then blanks.
    padded() {  # ROOT N FILE
        blocks=$((($2 - 1000 - ${#1}) / 1024 - 1))
        rest=$(($2 - 1000 - ${#1} - blocks * 1024))
        { printf '%1000s%s' '' "$1"; dd if=/dev/zero bs=1024 count=$blocks 2>/dev/null | tr '\0' ' '; printf "%${rest}s" ''; } > "$3"
        [ "$(wc -c < "$3")" -eq "$2" ] || fail "made $3 of $2 bytes"
    }
    large=16777216
    printf '<a>x</a>' > "$dir/small.xml"
    for n in $((large - 1)) $large $((large + 1)); do
        padded '[1]' $n "$dir/big.json"
        padded '<a>x</a>' $n "$dir/big.xml"
        "$velmora" json2xml "$dir/big.json" "$dir/big.out.xml" && cmp -s "$dir/big.out.xml" "$dir/one.expected.xml" ||
            fail "json2xml of $n bytes"
        "$velmora" xml2json "$dir/big.xml" "$dir/big.out.json" && cmp -s "$dir/big.out.json" "$dir/a.expected.json" ||
            fail "xml2json of $n bytes"
        # Through a pipe, of unknown size.
        cat "$dir/big.json" | "$velmora" json2xml - - > "$dir/big.out.xml" && cmp -s "$dir/big.out.xml" "$dir/one.expected.xml" ||
            fail "json2xml of $n bytes through a pipe"
        cat "$dir/big.xml" | "$velmora" xml2json - - > "$dir/big.out.json" && cmp -s "$dir/big.out.json" "$dir/a.expected.json" ||
            fail "xml2json of $n bytes through a pipe"
        # In a batch every operand counts, not only the first.
        rm -rf "$dir/b"
        "$velmora" xml2json -o "$dir/b" "$dir/small.xml" "$dir/big.xml" > /dev/null &&
            cmp -s "$dir/b/small.json" "$dir/a.expected.json" && cmp -s "$dir/b/big.json" "$dir/a.expected.json" ||
            fail "a batch with a file of $n bytes"
    done
    # Under a ceiling of 512 MiB the heap takes fewer of its 64 blocks of
    # 16 MiB than it asks for; the conversion must not notice.
    if (ulimit -v 524288) 2>/dev/null; then
        (ulimit -v 524288; "$velmora" json2xml "$dir/big.json" "$dir/big.out.xml") && cmp -s "$dir/big.out.xml" "$dir/one.expected.xml" ||
            fail "json2xml of $((large + 1)) bytes under a 512 MiB ceiling"
    fi
    # A prepared heap serves requests from 32 MiB on by mmap: a file's read
    # buffer is its size plus two bytes, and the C library adds 8 bytes of its
    # own and rounds to 16, so its switch lies at a buffer of 32 MiB - 23.
    for buffer in $((2 * large - 24)) $((2 * large - 23)) $((2 * large - 22)) $((2 * large + 1)); do
        padded '[1]' $((buffer - 2)) "$dir/big.json"
        "$velmora" json2xml "$dir/big.json" "$dir/big.out.xml" && cmp -s "$dir/big.out.xml" "$dir/one.expected.xml" ||
            fail "json2xml into a read buffer of $buffer bytes"
    done
    rm -f "$dir/big.json" "$dir/big.xml" "$dir/big.out.xml" "$dir/big.out.json"
}
if ASAN_OPTIONS=help=1 "$velmora" --version 2>&1 | grep -q AddressSanitizer; then
    echo "command line: the large cases are left to the plain build"
else
    large_cases
fi

[ "$failures" -eq 0 ] && echo "command line: all passed"
exit "$failures"
