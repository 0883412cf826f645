#!/bin/sh
# Runs the fuzz targets side by side, each for SECONDS seconds:
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# New inputs are kept in OUT/corpus/TARGET, crash inputs in OUT/crashes,
# each target's log in OUT/logs, where OUT is $FUZZ_OUT or BUILD_DIR.  The seeds (the
# tests' case files and the shared corpus when present) are only read.
# Exits 1 when any target found a crash, a leak or a broken invariant.
set -u
build=$1
seconds=$2
shift 2
[ $# -gt 0 ] || set -- json_to_xml xml_to_json file_frame
root=$(cd "$(dirname "$0")/.." && pwd)
shared=$root/../shared/corpus
max_len=${FUZZ_MAX_LEN:-16384}
out=${FUZZ_OUT:-$build}
mkdir -p "$out/crashes" "$out/logs"

seeds_for() {
    case $1 in
        json_to_xml) echo "$root/tests/cases/conversions $shared/json $shared/jsontestsuite" ;;
        xml_to_json) echo "$root/tests/cases/conversions $shared/xml" ;;
        file_frame) echo "$root/tests/cases/conversions" ;;
    esac
}
dict_for() {
    case $1 in
        json_to_xml) echo "-dict=$root/fuzz/json.dict" ;;
        xml_to_json) echo "-dict=$root/fuzz/xml.dict" ;;
        *) echo "" ;;
    esac
}

pids=""
for target in "$@"; do
    corpus=$out/corpus/$target
    mkdir -p "$corpus"
    dirs=""
    for d in $(seeds_for "$target"); do [ -d "$d" ] && dirs="$dirs $d"; done
    # shellcheck disable=SC2086
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/fuzz/ubsan.supp \
        "$build/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=3072 \
        -print_final_stats=1 $(dict_for "$target") -artifact_prefix="$out/crashes/$target-" \
        "$corpus" $dirs >"$out/logs/$target.log" 2>&1 &
    pids="$pids $!:$target"
done

status=0
for entry in $pids; do
    pid=${entry%%:*}
    target=${entry#*:}
    if wait "$pid"; then
        summary=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$out/logs/$target.log" | tail -1)
        echo "fuzz $target: ok  $summary"
    else
        status=1
        echo "fuzz $target: FAILED, see $out/logs/$target.log; inputs in $out/crashes/"
        grep -E 'ERROR|invariant broken|SUMMARY' "$out/logs/$target.log" | head -5
    fi
done
exit $status
