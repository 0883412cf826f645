#!/bin/sh
# Compares two builds of the command byte for byte: every input converted
# by both, each result's bytes, exit status and message must agree.  For a
# change that must not alter any output (a refactoring, a build change).
#
#   tests/compare_outputs.sh OLD_VELMORA NEW_VELMORA [INPUT_DIR...]
#
# Inputs: the files of each INPUT_DIR (default ../shared/corpus, searched
# deeply; *.json in the four dialects and, with the XML each gives, back to
# JSON; *.xml to JSON; the JSON test suite's files in both directions), the
# case table of tests/cases/conversions, and malformed XML made here from
# small documents: every cut, every byte left out, doubled, and replaced by
# one of a few markup characters.  Point INPUT_DIR at the benchmark
# inputs too (velmora-bench-inputs writes them) to cover the big ones.
# Exits 0 when all agree, 1 listing the first differences otherwise.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 OLD_VELMORA NEW_VELMORA [INPUT_DIR...]" >&2
    exit 2
fi
old=$1
new=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
    set -- "$here/../../shared/corpus"
fi

old=$(cd "$(dirname "$old")" && pwd)/$(basename "$old")
new=$(cd "$(dirname "$new")" && pwd)/$(basename "$new")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old" "$work/new"
compared=0
differing=0

# run BINARY SIDE ARGS...: the result, exit status and messages in
# $work/SIDE/; the output has the same relative name for both sides, so
# that messages naming it agree.
run() {
    binary=$1
    side=$work/$2
    shift 2
    rm -f "$side/result"
    status=0
    (cd "$side" && exec "$binary" "$@" result) > "$side/out" 2> "$side/err" || status=$?
    echo "$status" > "$side/status"
    [ -e "$side/result" ] || : > "$side/result"
}

# same LABEL ARGS...: runs both commands with ARGS INPUT and compares.
same() {
    label=$1
    shift
    run "$old" old "$@"
    run "$new" new "$@"
    compared=$((compared + 1))
    for part in result status out err; do
        if ! cmp -s "$work/old/$part" "$work/new/$part"; then
            differing=$((differing + 1))
            [ "$differing" -le 20 ] && echo "DIFFERS ($part): $label"
            return
        fi
    done
}

json_file() {
    for format in jsonx jelement jelement-value named; do
        same "json2xml --format $format $1" json2xml --format "$format" "$1"
        # The XML a JSON text gives is XML to convert back, too.
        if [ "$(cat "$work/old/status")" = 0 ]; then
            cp "$work/old/result" "$work/roundtrip.xml"
            same "xml2json of $1 as $format" xml2json "$work/roundtrip.xml"
        fi
    done
}

xml_file() {
    same "xml2json $1" xml2json "$1"
}

each_file() {
    case "$1" in
        *.expected.xml | *.expected.json) ;;
        */jsontestsuite/*) json_file "$1"; xml_file "$1" ;;
        *.json) json_file "$1" ;;
        *.xml) xml_file "$1" ;;
    esac
}

for dir in "$@" "$here/cases/conversions"; do
    if [ ! -d "$dir" ]; then
        echo "skipped (absent): $dir"
        continue
    fi
    dir=$(cd "$dir" && pwd)
    find "$dir" -type f \( -name '*.json' -o -name '*.xml' \) | LC_ALL=C sort > "$work/list"
    while IFS= read -r file; do each_file "$file"; done < "$work/list"
done

# Malformed XML, and the near-misses that are still well formed.
mkdir "$work/malformed"
python3 - "$work/malformed" <<'EOF'
import os, sys
out = sys.argv[1]
docs = [
    b"<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'x'>]><r a=\"1&amp;\" p:b='&#x20AC;'><b>x&lt;</b>"
    b"<!--c--><![CDATA[y]]><p:c/><b>&#65;&#xD800;</b></r>",
    b"<a x='1' y=\"2\"><b/><b>t</b><c k='v'>u</c>text<?pi data?></a>",
    b"<n:a xmlns:n='u'><n:b>&quot;&apos;&gt;</n:b><@b/><b>&#1114111;&#1114112;</b></n:a>",
    b"<!DOCTYPE d SYSTEM 'd.dtd'><d><e a='&lt;&#x41;' b=\"q\"/><!-- x -- y --><f>1</f><f>2</f>"
    b"<g><![CDATA[<not>&markup;]]>tail</g></d>",
]
n = 0
def put(data):
    global n
    with open(os.path.join(out, "case-%05d.xml" % n), "wb") as f:
        f.write(data)
    n += 1
for doc in docs:
    for i in range(len(doc)):
        put(doc[:i])
        put(doc[:i] + doc[i + 1:])
        put(doc[:i] + b"<&>'\"/"[i % 6:i % 6 + 1] + doc[i + 1:])
        put(doc[:i + 1] + doc[i:])
EOF
for file in "$work"/malformed/*.xml; do xml_file "$file"; done
echo "$(ls "$work/malformed" | wc -l) malformed and near-miss XML cases among them"

echo "$compared conversions compared, $differing differ"
[ "$differing" -eq 0 ]
