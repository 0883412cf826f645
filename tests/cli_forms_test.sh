#!/bin/sh
# The command's forms and output options as a user meets them: the filter
# (no operand, or '-'), --indent, --lf, the options of some directions only.
velmora="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
nl='
'

printf '{"b":[1,"x"],"a":{"c":null}}' > "$dir/in.json"
printf '<r a="1"><b>x</b><b>y</b><c/><d e="2">t</d><f><g/></f></r>' > "$dir/in.xml"
printf '<a' > "$dir/bad.xml"
# The two-operand form's results, the references below.
"$velmora" json2xml "$dir/in.json" "$dir/ref.xml" || fail "json2xml INPUT OUTPUT"
"$velmora" xml2json "$dir/in.xml" "$dir/ref.json" || fail "xml2json INPUT OUTPUT"
"$velmora" jsonx2json "$dir/ref.xml" "$dir/back.json" || fail "jsonx2json INPUT OUTPUT"
[ "$(cat "$dir/back.json")" = "$(printf '{"a":{"c":null},"b":[1,"x"]}\r')" ] ||
    fail "jsonx2json gives back the JSON json2xml wrote: $(cat "$dir/back.json")"

# ---- the filter: standard input to standard output ------------------------
# Each line: command and options|how standard input is given (pipe: through
# cat, file: redirected from the file)|input|reference.  Standard output
# is a pipe each time.
while IFS='|' read -r args how input reference; do
    rm -f "$dir/got"
    case "$how" in
        # shellcheck disable=SC2086
        pipe) cat "$dir/$input" | "$velmora" $args | cat > "$dir/got" ;;
        # shellcheck disable=SC2086
        file) "$velmora" $args < "$dir/$input" | cat > "$dir/got" ;;
    esac
    cmp -s "$dir/got" "$dir/$reference" || fail "$args from a $how gives the two-operand form's bytes"
done <<CASES
json2xml|pipe|in.json|ref.xml
json2xml -|pipe|in.json|ref.xml
json2xml|file|in.json|ref.xml
xml2json|pipe|in.xml|ref.json
xml2json -|file|in.xml|ref.json
xml2json -n|pipe|in.xml|ref.json
json2xml --force --format jsonx|pipe|in.json|ref.xml
jsonx2json|pipe|ref.xml|back.json
jsonx2json -|file|ref.xml|back.json
jsonx2json -n --format jsonx --names json|pipe|ref.xml|back.json
CASES
# A failure names standard input, writes nothing and exits 1.
message=$("$velmora" xml2json < "$dir/bad.xml" 2>&1 > "$dir/got")
status=$?
[ "$status" -eq 1 ] || fail "a malformed filter input exits 1 (got $status)"
[ "$message" = "standard input:1:3: expected >" ] || fail "a malformed filter input says: $message"
[ -s "$dir/got" ] && fail "a malformed filter input writes nothing"
# Under --strict a refused file leaves standard output empty too.
printf '[1,' > "$dir/cut.json"
"$velmora" json2xml --strict < "$dir/cut.json" > "$dir/got" 2> /dev/null
status=$?
[ "$status" -eq 1 ] || fail "--strict on a header-only filter input exits 1 (got $status)"
[ -s "$dir/got" ] && fail "--strict on a header-only filter input writes nothing"
# Without an operand and with standard input a terminal, the usage instead
# of a wait for typed text; batch options without an operand stay a usage
# error.  `script` gives the command a terminal.
if command -v script > /dev/null 2>&1 && script -qec true /dev/null > /dev/null 2>&1; then
    for command in json2xml xml2json jsonx2json; do
        script -qec "'$velmora' $command" /dev/null > "$dir/tty.log" 2>&1
        status=$?
        [ "$status" -eq 2 ] || fail "$command on a terminal exits 2 (got $status)"
        grep -q "^Usage: velmora $command" "$dir/tty.log" || fail "$command on a terminal prints the usage: $(cat "$dir/tty.log")"
        grep -q "standard input .*terminal" "$dir/tty.log" || fail "and says why: $(cat "$dir/tty.log")"
    done
    script -qec "'$velmora' json2xml -o '$dir/none'" /dev/null > "$dir/tty.log" 2>&1
    [ $? -eq 2 ] && grep -q "needs an INPUT" "$dir/tty.log" || fail "-o without an operand: $(cat "$dir/tty.log")"
else
    echo "command forms: no 'script' to give a terminal: the terminal case is not checked"
fi

# ---- --indent -----------------------------------------------------------------
# Each width and a tab: the same value as the compact form (members kept
# as pairs, in order, duplicates included), the same string tokens byte
# for byte, each line indented by its depth in units, "k": v with one
# space, {} and [] when empty, lines ending as the compact form's.
cat > "$dir/same.py" <<'EOF'
import json, re, sys
compact, indented, unit = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), sys.argv[3]
unit = "\t" if unit == "tab" else " " * int(unit)
errors = []
if compact.endswith(b"\r\n") != indented.endswith(b"\r\n") or b"\r" in indented.replace(b"\r\n", b""):
    errors.append("line ends differ from the compact form's")
compact, indented = compact.decode(), indented.decode().replace("\r\n", "\n")
pairs = lambda text: json.loads(text, object_pairs_hook=lambda p: ("object", p))
if pairs(compact) != pairs(indented):
    errors.append("not the compact form's value")
strings = re.compile(r'"(?:[^"\\]|\\.)*"')
if strings.findall(compact) != strings.findall(indented):
    errors.append("string tokens differ")
depth = 0
for line in indented.rstrip("\n").split("\n"):
    body = strings.sub('""', line.lstrip(" \t"))
    if body[:1] and body[0] in "}]":
        depth -= 1
    if line[: len(line) - len(line.lstrip(" \t"))] != unit * depth:
        errors.append("line %r not indented by %d" % (line, depth))
    if re.search(r':(?! )|:  ', body):
        errors.append("line %r: not one space after the colon" % line)
    if body.rstrip(",")[-1:] and body.rstrip(",")[-1] in "{[":
        depth += 1
if errors:
    print("; ".join(errors[:3]))
    sys.exit(1)
EOF
# Documents: the nested shape above, the empty root, one that gives an
# array of objects and strings holding brackets, escapes and UTF-8, and
# repeated attribute names (two members of one name).
printf '' > "$dir/empty.xml"
printf '<a><i k="{[,]}">1</i><i>&quot;\\&#9;&#10;\303\251:</i><i/></a>' > "$dir/strings.xml"
printf '<a b="1" b="2"><c/></a>' > "$dir/twice.xml"
for name in in empty strings twice; do
    "$velmora" xml2json --force "$dir/$name.xml" "$dir/$name.compact" 2> /dev/null || fail "xml2json $name.xml"
    for unit in 1 2 3 4 5 6 7 8 tab; do
        "$velmora" xml2json --force --indent "$unit" "$dir/$name.xml" "$dir/$name.indented" 2> /dev/null ||
            fail "--indent $unit $name.xml exits 0"
        if [ -x "$python" ]; then
            result=$("$python" "$dir/same.py" "$dir/$name.compact" "$dir/$name.indented" "$unit") ||
                fail "--indent $unit on $name.xml: $result"
        fi
    done
done
[ -x "$python" ] || echo "command forms: no Python: --indent is checked by its bytes alone"
# The exact text once, and the empty root.
printf '{\r\n  "r": {\r\n    "@a": "1",\r\n    "b": [\r\n      "x",\r\n      "y"\r\n    ],\r\n    "c": null,\r\n' > "$dir/expected"
printf '    "d": {\r\n      "#text": "t",\r\n      "@e": "2"\r\n    },\r\n    "f": {\r\n      "g": null\r\n    }\r\n  }\r\n}\r\n' >> "$dir/expected"
"$velmora" xml2json --indent=2 < "$dir/in.xml" > "$dir/got" && cmp -s "$dir/got" "$dir/expected" ||
    fail "--indent=2: $(cat "$dir/got")"
[ "$("$velmora" xml2json --indent tab --lf < "$dir/empty.xml")" = "{}" ] || fail "--indent: an empty root is {}"
# jsonx2json indents as xml2json does.
for unit in 1 4 tab; do
    "$velmora" jsonx2json --force --indent "$unit" "$dir/ref.xml" "$dir/back.indented" || fail "jsonx2json --indent $unit"
    if [ -x "$python" ]; then
        result=$("$python" "$dir/same.py" "$dir/back.json" "$dir/back.indented" "$unit") ||
            fail "jsonx2json --indent $unit: $result"
    fi
done
printf '{\n  "a": {\n    "c": null\n  },\n  "b": [\n    1,\n    "x"\n  ]\n}\n' > "$dir/expected"
"$velmora" jsonx2json --indent 2 --lf < "$dir/ref.xml" > "$dir/got" && cmp -s "$dir/got" "$dir/expected" ||
    fail "jsonx2json --indent 2 --lf: $(cat "$dir/got")"

# ---- --lf: LF line ends in files and on standard output, both directions --
# The same bytes as the CR LF form with each CR before LF taken out; a CR
# in a string stays a reference or an escape.
printf '{"k\\r":"a\\r\\nb","l":[1,{}]}' > "$dir/cr.json"
printf '<a b="&#13;">x&#13;&#10;y</a>' > "$dir/cr.xml"
"$velmora" json2xml "$dir/cr.json" "$dir/cr.jsonx" || fail "json2xml cr.json"
while IFS='|' read -r command options input ends; do
    # shellcheck disable=SC2086
    "$velmora" $command $options --force "$dir/$input" "$dir/crlf.out" || fail "$command $options $input"
    # shellcheck disable=SC2086
    "$velmora" $command $options --lf --force "$dir/$input" "$dir/lf.out" || fail "$command $options --lf $input"
    # shellcheck disable=SC2086
    "$velmora" $command $options --lf < "$dir/$input" > "$dir/lf.stdout" || fail "$command $options --lf < $input"
    sed 's/\r$//' "$dir/crlf.out" > "$dir/crlf.stripped"
    cmp -s "$dir/lf.out" "$dir/crlf.stripped" || fail "$command $options --lf $input: the CR LF form without CR"
    cmp -s "$dir/lf.stdout" "$dir/lf.out" || fail "$command $options --lf: standard output as the file"
    [ "$(grep -c "$(printf '\r')\$" "$dir/crlf.out")" -eq "$(wc -l < "$dir/crlf.out")" ] ||
        fail "$command $options $input: every line ends CR LF without --lf"
    tr -d '\n' < "$dir/lf.out" | grep -q "$(printf '\r')" && fail "$command $options --lf $input: no CR"
    grep -q -- "$ends" "$dir/lf.out" || fail "$command $options --lf $input: a CR stays $ends"
done <<CASES
json2xml||cr.json|&#13;
json2xml|--format named|cr.json|&#13;
xml2json||cr.xml|\\\\r\\\\n
xml2json|--indent 4|cr.xml|\\\\r
jsonx2json||cr.jsonx|\\\\r\\\\n
jsonx2json|--indent 4|cr.jsonx|\\\\r
CASES

# ---- options of one direction, and their values: usage errors -----------
while IFS='|' read -r args expected; do
    # shellcheck disable=SC2086
    message=$("$velmora" $args 2>&1 < /dev/null > /dev/null)
    status=$?
    [ "$status" -eq 2 ] || fail "'$args' exits 2 (got $status)"
    case "$message" in
        "velmora: $expected${nl}Try 'velmora --help'.") ;;
        *) fail "'$args' says: $message" ;;
    esac
done <<CASES
json2xml --indent 2|option '--indent' belongs to xml2json and jsonx2json
json2xml --encoding=declared a.json|option '--encoding' belongs to xml2json and jsonx2json
xml2json --numbers shortest -|option '--numbers' belongs to json2xml
xml2json --format named|option '--format' belongs to json2xml and jsonx2json
jsonx2json --numbers source a.xml b.json|option '--numbers' belongs to json2xml
xml2json --names plain|option '--names' belongs to jsonx2json
json2xml --names=json a.json|option '--names' belongs to jsonx2json
jsonx2json --names JSON|unknown names mode 'JSON' (json or plain)
jsonx2json --names=|option '--names' needs a value
jsonx2json --format yaml|unknown format 'yaml' (jsonx, jelement, jelement-value or named)
jsonx2json --indent 9|option '--indent' needs 1 to 8 (spaces) or tab, not '9'
xml2json --indent 0|option '--indent' needs 1 to 8 (spaces) or tab, not '0'
xml2json --indent 9|option '--indent' needs 1 to 8 (spaces) or tab, not '9'
xml2json --indent=-1|option '--indent' needs 1 to 8 (spaces) or tab, not '-1'
xml2json --indent 02|option '--indent' needs 1 to 8 (spaces) or tab, not '02'
xml2json --indent TAB|option '--indent' needs 1 to 8 (spaces) or tab, not 'TAB'
xml2json --indent=|option '--indent' needs a value
xml2json --indent|option '--indent' needs a value
json2xml --numbers=exact|unknown number mode 'exact' (fixed16, shortest or source)
xml2json --encoding latin1|unknown encoding mode 'latin1' (as-is or declared)
xml2json --lf=yes|unknown option '--lf=yes'
CASES
# The accepted values reach a conversion that succeeds; on these inputs
# every mode gives the default's bytes.
for args in "json2xml --numbers fixed16" "json2xml --numbers=shortest" "json2xml --numbers=source" \
    "xml2json --encoding as-is" "xml2json --encoding=declared" "xml2json --strict" \
    "jsonx2json --names plain" "jsonx2json --names=json" "jsonx2json --format jsonx" \
    "jsonx2json --encoding declared" "jsonx2json --strict"; do
    case "$args" in
        json2xml*) input=in.json reference=ref.xml ;;
        jsonx2json*) input=ref.xml reference=back.json ;;
        *) input=in.xml reference=ref.json ;;
    esac
    # shellcheck disable=SC2086
    "$velmora" $args < "$dir/$input" > "$dir/got" && cmp -s "$dir/got" "$dir/$reference" || fail "$args converts"
done

# ---- --numbers: how json2xml writes the numbers it accepts -----------------
# Each line: mode|the texts written for 9.95, the 18-digit ID and +1|the
# warning line (IN for standard input's name).  Only the default changes the
# ID's double, which --strict then refuses.
printf '{"price":9.95,"id":123456789012345678,"plus":+1}' > "$dir/numbers.json"
while IFS='|' read -r mode price id plus warning; do
    message=$("$velmora" json2xml --format jelement --numbers "$mode" < "$dir/numbers.json" 2>&1 > "$dir/got")
    [ "$message" = "$warning" ] || fail "--numbers $mode says: $message"
    for pair in "price:$price" "id:$id" "plus:$plus"; do
        grep -q "<j son=\"n:${pair%%:*}\">${pair#*:}</j>" "$dir/got" || fail "--numbers $mode writes ${pair%%:*} as ${pair#*:}: $(cat "$dir/got")"
    done
    "$velmora" json2xml --strict --numbers "$mode" < "$dir/numbers.json" > "$dir/got" 2> /dev/null
    status=$?
    if [ -n "$warning" ]; then [ "$status" -eq 1 ] && [ ! -s "$dir/got" ] || fail "--strict --numbers $mode refuses"
    else [ "$status" -eq 0 ] || fail "--strict --numbers $mode converts"; fi
done <<CASES
fixed16|9.949999999999999|1.234567890123457e+17|1|standard input:1:20: warning: numbers written as a different double
shortest|9.95|1.2345678901234568e+17|1|
source|9.95|123456789012345678|1|
CASES

# ---- warnings: one line per kind and file; --strict refuses them ----------
# Each line: command and options|input (printf format)|exit status|the
# lines on standard error (IN for the input's name, / between lines)|
# whether an output is left.  The same through a batch of one (the summary
# counting it warned, or failed) and as a filter (naming standard input).
while IFS='|' read -r args text expected_status expected output_left; do
    case "$args" in json2xml*) input=$dir/w.json result=$dir/w.xml ;; *) input=$dir/w.xml result=$dir/w.json ;; esac
    printf "$text" > "$input"
    rm -f "$result"
    expected=$(printf '%s' "$expected" | tr '/' '\n')
    # shellcheck disable=SC2086
    message=$("$velmora" $args "$input" "$result" 2>&1)
    status=$?
    [ "$status" -eq "$expected_status" ] || fail "$args '$text' exits $expected_status (got $status)"
    [ "$message" = "$(printf '%s' "$expected" | sed "s|IN|$input|g")" ] || fail "$args '$text' says: $message"
    if [ "$output_left" = yes ]; then [ -s "$result" ] || fail "$args '$text' writes its output"
    else [ -e "$result" ] && fail "$args '$text' leaves no output"; fi
    # shellcheck disable=SC2086
    message=$("$velmora" $args < "$input" 2>&1 > "$dir/got")
    [ "$message" = "$(printf '%s' "$expected" | sed "s|IN|standard input|g")" ] || fail "$args '$text' as a filter says: $message"
    [ "$output_left" = yes ] || [ ! -s "$dir/got" ] || fail "$args '$text' as a filter writes nothing"
    rm -f "$result"
    # shellcheck disable=SC2086
    summary=$("$velmora" $args "$input" 2> /dev/null)
    case "$expected_status:$expected" in
        0:) counts="1 converted, 0 failed, " ;;
        0:*) counts="1 converted, 0 failed, 1 warned, " ;;
        *) counts="0 converted, 1 failed, " ;;
    esac
    case "$summary" in "$counts"*) ;; *) fail "$args '$text' in a batch: $summary" ;; esac
done <<CASES
xml2json|<?xml version="1.0" encoding="ISO-8859-1"?>\n<a b="\303\251">\303\251t\303\251</a>|0|IN:2:7: warning: bytes copied unconverted; the JSON is not UTF-8 (6 in all, the first here)|yes
xml2json --encoding=declared|<?xml version="1.0" encoding="ISO-8859-1"?>\n<a>\351</a>|0||yes
xml2json --strict|<?xml version="1.0" encoding="latin1"?>\n<a b="\303\251"/>|1|IN:2:7: the output cannot carry the input faithfully: bytes copied unconverted; the JSON is not UTF-8|no
xml2json|<a b="1" b="2" c="3" c="4">&nbsp;&x;</a>|0|IN:1:10: warning: repeated attribute names (2 in all, the first here)/IN:1:28: warning: entity references left as written (2 in all, the first here)|yes
xml2json|<a>x&#0;y</a>\n<b>&#xD800;\377</b>|0|IN:1:5: warning: values cut at a reference to U+0000/IN:2:4: warning: unpaired surrogates/IN:2:12: warning: bytes that are not UTF-8|yes
xml2json|<a/>\0<b/>|0|IN:1:5: warning: text after the root not converted|yes
xml2json --strict|<a/>\0<b/>|1|IN:1:5: the output cannot carry the input faithfully: text after the root not converted|no
xml2json --strict|<a b="1" b="2"/>|1|IN:1:10: a repeated attribute name|no
xml2json --strict|<a>text</b>|1|IN:1:10: an end tag that does not match its start tag|no
json2xml|{"a":1,"a":2,"b":1,"b":2}|0|IN:1:8: warning: duplicate keys, the last value kept (2 in all, the first here)|yes
json2xml --format named|{"a":"\\\\u0001","b":"\\\\ud800"} x|0|IN:1:7: warning: characters XML 1.0 cannot carry/IN:1:20: warning: unpaired surrogates/IN:1:29: warning: text after the root not converted|yes
json2xml|{"a":1}\n{"b":2}\n|0|IN:2:1: warning: text after the root not converted|yes
json2xml --strict|{"a":1,"a":2}|1|IN:1:8: the output cannot carry the input faithfully: duplicate keys, the last value kept|no
json2xml --strict|[1,|1|velmora: IN: the JSON root could not be read: the text ends before the root is closed (line 1, column 4)|no
jsonx2json|<json:object xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx" x="1"><json:null name="a"/><json:null name="a" y="2"/></json:object>|0|IN:1:68: warning: attributes the dialect does not define, ignored (2 in all, the first here)/IN:1:96: warning: duplicate keys, each member written|yes
jsonx2json --strict|<json:object xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx" x="1"><json:null name="a"/></json:object>|1|IN:1:68: the output cannot carry the input faithfully: attributes the dialect does not define, ignored|no
jsonx2json|<json:array xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"><json:string>&#1;&#xD800;</json:string></json:array>|0|IN:1:80: warning: characters XML 1.0 cannot carry/IN:1:84: warning: unpaired surrogates|yes
jsonx2json|<json:array xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"/>\0x|0|IN:1:68: warning: text after the root not converted|yes
jsonx2json --strict|<json:object xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"><json:null/></json:object>|1|IN:1:69: unnamed member|no
jsonx2json|<json:object xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"><json:number name="n">1,5</json:number></json:object>|1|IN:1:90: not a JSON number|no
jsonx2json --format jelement|<json:array xmlns:json="http://www.ibm.com/xmlns/prod/2009/jsonx"/>|1|IN:1:2: unknown element|no
CASES

[ "$failures" -eq 0 ] && echo "command forms: all passed"
exit "$failures"
