#!/bin/sh
# Runs the fuzz targets, each for SECONDS seconds:
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# By default the seven targets run side by side, one process each.  With
# FUZZ_WORKERS=N (N > 1) each target gets N worker processes (libFuzzer's
# -fork=N) and the targets run one after another instead, so that a long
# campaign gives every core to one target at a time.
#
# Knobs (environment):
#   FUZZ_WORKERS        worker processes per target (default 1: side by side)
#   FUZZ_MAX_LEN        -max_len of the byte-level targets (default 1052672:
#                       1 MiB and room for the markup around a 1 MiB string)
#   FUZZ_SHAPE_MAX_LEN  -max_len of the shape targets' programs (default 4096)
#   FUZZ_SHAPE_MAX_MB   ceiling of a described document, in MiB (default 64)
#   FUZZ_OUT            where corpus, crashes, logs and seeds go (BUILD_DIR)
# New inputs are kept in OUT/corpus/TARGET, crash inputs in OUT/crashes,
# each target's log in OUT/logs.  The large-shape seeds are written into
# OUT/seeds/TARGET by BUILD_DIR/fuzz_seeds; they, the tests' case
# files and the shared corpus (when present) are only read.
# Exits 1 when any target found a crash, a leak or a broken invariant.
set -u
build=$1
seconds=$2
shift 2
[ $# -gt 0 ] || set -- json_to_xml xml_to_json file_frame xml_shapes json_shapes jsonx_to_json jsonx_shapes
root=$(cd "$(dirname "$0")/.." && pwd)
shared=$root/../shared/corpus
max_len=${FUZZ_MAX_LEN:-1052672}
shape_max_len=${FUZZ_SHAPE_MAX_LEN:-4096}
workers=${FUZZ_WORKERS:-1}
out=${FUZZ_OUT:-$build}
mkdir -p "$out/crashes" "$out/logs"
# Made again only when the generator changed, so that two runs over one
# folder never rewrite a seed under each other's feet.
if [ ! "$out/seeds/.made" -nt "$build/fuzz_seeds" ]; then
    rm -rf "$out/seeds"
    "$build/fuzz_seeds" "$out/seeds" && touch "$out/seeds/.made" || exit 1
fi

seeds_for() {
    case $1 in
        json_to_xml) echo "$out/seeds/json_to_xml $root/tests/cases/conversions $shared/json $shared/jsontestsuite" ;;
        xml_to_json) echo "$out/seeds/xml_to_json $root/tests/cases/conversions $shared/xml" ;;
        file_frame) echo "$out/seeds/file_frame $root/tests/cases/conversions" ;;
        jsonx_to_json) echo "$out/seeds/jsonx_to_json $root/tests/cases/conversions $root/tests/cases/jsonx" ;;
        *) echo "$out/seeds/$1" ;;
    esac
}
options_for() {
    case $1 in
        json_to_xml) echo "-max_len=$max_len -dict=$root/fuzz/json.dict" ;;
        xml_to_json) echo "-max_len=$max_len -dict=$root/fuzz/xml.dict" ;;
        file_frame) echo "-max_len=$max_len" ;;
        jsonx_to_json) echo "-max_len=$max_len -dict=$root/fuzz/jsonx.dict" ;;
        *) echo "-max_len=$shape_max_len" ;;
    esac
}

start() {
    target=$1
    corpus=$out/corpus/$target
    mkdir -p "$corpus"
    dirs=""
    for d in $(seeds_for "$target"); do [ -d "$d" ] && dirs="$dirs $d"; done
    fork=""
    [ "$workers" -gt 1 ] && fork="-fork=$workers"
    # shellcheck disable=SC2086
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/fuzz/ubsan.supp \
        "$build/fuzz_$target" -max_total_time="$seconds" $(options_for "$target") $fork -timeout=20 -rss_limit_mb=3072 \
        -print_final_stats=1 -artifact_prefix="$out/crashes/$target-" \
        "$corpus" $dirs >"$out/logs/$target.log" 2>&1
}

report() {
    target=$1
    if [ "$2" -eq 0 ]; then
        summary=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$out/logs/$target.log" | tail -1)
        echo "fuzz $target: ok  $summary"
    else
        status=1
        echo "fuzz $target: FAILED, see $out/logs/$target.log; inputs in $out/crashes/"
        grep -E 'ERROR|invariant broken|SUMMARY' "$out/logs/$target.log" | head -5
    fi
}

status=0
if [ "$workers" -gt 1 ]; then
    for target in "$@"; do
        start "$target"
        report "$target" $?
    done
else
    pids=""
    for target in "$@"; do
        start "$target" &
        pids="$pids $!:$target"
    done
    for entry in $pids; do
        pid=${entry%%:*}
        target=${entry#*:}
        wait "$pid"
        report "$target" $?
    done
fi
exit $status
