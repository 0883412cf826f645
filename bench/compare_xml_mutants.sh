#!/bin/sh
# Converts COUNT mutated XML inputs (velmora-xml-mutants) with two builds
# of the command and compares them: every result's bytes, which inputs
# fail, and each failure's message and place.  In batches, so that the
# inputs never fill the disk.
#
#   bench/compare_xml_mutants.sh MUTANTS OLD_VELMORA NEW_VELMORA CORPUS_XML_DIR COUNT [BATCH]
#
# Exits 0 when all agree, 1 naming the first batch that differs.
set -eu
if [ $# -lt 5 ]; then
    echo "usage: $0 MUTANTS OLD_VELMORA NEW_VELMORA CORPUS_XML_DIR COUNT [BATCH]" >&2
    exit 2
fi
mutants=$1 old=$2 new=$3 corpus=$4 count=$5 batch=${6:-10000}
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
mutants=$(absolute "$mutants") old=$(absolute "$old") new=$(absolute "$new")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
first=0
converted=0
while [ "$first" -lt "$count" ]; do
    n=$batch
    [ $((first + n)) -gt "$count" ] && n=$((count - first))
    rm -rf "$work/in" "$work/old" "$work/new"
    mkdir "$work/in"
    "$mutants" "$corpus" "$work/in" "$n" "$first"
    # Run from the work folder, so that the messages name the same paths.
    old_rc=0 new_rc=0
    (cd "$work" && "$old" xml2json -o old -r in >old.out 2>old.err) || old_rc=$?
    (cd "$work" && "$new" xml2json -o new -r in >new.out 2>new.err) || new_rc=$?
    sort "$work/old.err" >"$work/old.sorted"
    sort "$work/new.err" >"$work/new.sorted"
    if [ "$old_rc" != "$new_rc" ] || ! cmp -s "$work/old.sorted" "$work/new.sorted" ||
        ! diff -r -q "$work/old" "$work/new" >"$work/diff"; then
        echo "inputs $first..$((first + n - 1)) differ (exit $old_rc / $new_rc):" >&2
        diff "$work/old.sorted" "$work/new.sorted" | head -5 >&2 || true
        head -5 "$work/diff" >&2
        exit 1
    fi
    converted=$((converted + $(ls "$work/old" | wc -l)))
    first=$((first + n))
done
echo "$count mutated XML inputs compared, $converted converted by both, $((count - converted)) refused alike, 0 differ"
