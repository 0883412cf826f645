#!/bin/sh
# Converts COUNT mutated inputs (velmora-xml-mutants or velmora-json-mutants)
# with two builds of the command and compares them: every result's bytes,
# which inputs fail, each failure's and warning's message and place, and
# the counts the command reports.  JSON inputs are converted in every
# format.  In batches, so that the inputs never fill the disk.
#
#   bench/compare_mutants.sh xml|json MUTANTS OLD_VELMORA NEW_VELMORA CORPUS_DIR COUNT [BATCH]
#
# CORPUS_DIR holds the corpus's *.xml (*.json) files; the mutants are made
# without it when it is missing.  Exits 0 when all agree, 1 naming the
# first batch and format that differ and keeping that batch's folder.
set -eu
usage="usage: $0 xml|json MUTANTS OLD_VELMORA NEW_VELMORA CORPUS_DIR COUNT [BATCH]"
if [ $# -lt 6 ]; then
    echo "$usage" >&2
    exit 2
fi
direction=$1
shift
case $direction in
    xml) command=xml2json formats=default kind=XML ;;
    json) command=json2xml formats="default jelement jelement-value named" kind=JSON ;;
    *)
        echo "$usage" >&2
        exit 2
        ;;
esac
mutants=$1 old=$2 new=$3 corpus=$4 count=$5 batch=${6:-10000}
for tool in "$mutants" "$old" "$new"; do
    if [ ! -x "$tool" ]; then
        echo "$0: $tool is not an executable" >&2
        exit 2
    fi
done
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
mutants=$(absolute "$mutants") old=$(absolute "$old") new=$(absolute "$new")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$(date +%s)

# Runs both builds on the batch in one format and compares what they did;
# adds to that format's counts.
compare_format() {
    format=$1
    option=
    [ "$format" = default ] || option="--format $format"
    rm -rf "$work/old" "$work/new"
    # Run from the work folder, so that the messages name the same paths.
    old_rc=0 new_rc=0
    # shellcheck disable=SC2086  # $option is one word, two, or none
    (cd "$work" && "$old" $command $option -o old -r in >old.out 2>old.err) || old_rc=$?
    # shellcheck disable=SC2086
    (cd "$work" && "$new" $command $option -o new -r in >new.out 2>new.err) || new_rc=$?
    sort "$work/old.err" >"$work/old.sorted"
    sort "$work/new.err" >"$work/new.sorted"
    # The summary line without its time.
    sed 's/ in [0-9.]* s$//' "$work/old.out" >"$work/old.summary"
    sed 's/ in [0-9.]* s$//' "$work/new.out" >"$work/new.summary"
    if [ "$old_rc" != "$new_rc" ] || ! cmp -s "$work/old.sorted" "$work/new.sorted" ||
        ! cmp -s "$work/old.summary" "$work/new.summary" ||
        ! diff -r -q "$work/old" "$work/new" >"$work/diff"; then
        trap - EXIT
        echo "$command${option:+ $option}: inputs $first..$((first + n - 1)) differ (exit $old_rc / $new_rc):" >&2
        diff "$work/old.sorted" "$work/new.sorted" | head -5 >&2 || true
        diff "$work/old.summary" "$work/new.summary" >&2 || true
        head -5 "$work/diff" >&2
        echo "the batch is kept in $work (in/, old/, new/, *.err, *.out)" >&2
        exit 1
    fi
    key=$(echo "$format" | tr -c 'a-z\n' _)
    written=$(find "$work/old" -type f | wc -l)
    messages=$(wc -l <"$work/old.err")
    eval "written_$key=\$((written_$key + written)) messages_$key=\$((messages_$key + messages))"
}

for format in $formats; do
    key=$(echo "$format" | tr -c 'a-z\n' _)
    eval "written_$key=0 messages_$key=0"
done
first=0
while [ "$first" -lt "$count" ]; do
    n=$batch
    [ $((first + n)) -gt "$count" ] && n=$((count - first))
    rm -rf "$work/in"
    mkdir "$work/in"
    "$mutants" "$corpus" "$work/in" "$n" "$first"
    for format in $formats; do
        compare_format "$format"
    done
    first=$((first + n))
done
rm -rf "$work/old" "$work/new"
seconds=$(($(date +%s) - started))
if [ "$direction" = xml ]; then
    # shellcheck disable=SC2154  # set by eval above
    echo "$count mutated $kind inputs compared, $written_default converted by both," \
        "$((count - written_default)) refused alike, 0 differ ($seconds s)"
else
    echo "$count mutated $kind inputs compared in every format, 0 differ ($seconds s):"
    for format in $formats; do
        key=$(echo "$format" | tr -c 'a-z\n' _)
        eval "written=\$written_$key messages=\$messages_$key"
        label="--format $format"
        [ "$format" = default ] && label="(default format)"
        echo "  $command $label: $written written by both, $((count - written)) refused alike," \
            "$messages messages alike"
    done
fi
