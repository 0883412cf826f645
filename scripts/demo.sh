#!/bin/sh
# Converts each bundled example and prints input and output.
set -e
velmora="$1"
out="${TMPDIR:-/tmp}/velmora-demo.$$"
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT
for input in examples/*.json examples/*.xml; do
    [ -f "$input" ] || continue
    name=$(basename "$input")
    case "$input" in
        *.json) command=json2xml; result="$out/${name%.json}.xml" ;;
        *.xml)  command=xml2json; result="$out/${name%.xml}.json" ;;
    esac
    echo "==> $input"
    cat "$input"
    echo
    echo "==> velmora $command $input $(basename "$result")"
    "$velmora" "$command" "$input" "$result"
    tr -d '\r' < "$result"
    echo
done
