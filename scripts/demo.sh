#!/bin/sh
# Converts each bundled example with the command given (VELMORA, run from
# the repository's top folder) and leaves the results in OUT (default: a
# demo/ folder beside the command), printing each command as it can be
# run again; then the same as a filter, indented.
#   scripts/demo.sh VELMORA [OUT]
set -e
velmora="$1"
out="${2:-$(dirname "$velmora")/demo}"
mkdir -p "$out"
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
    echo "\$ $velmora $command $input $result"
    "$velmora" "$command" "$input" "$result"
    tr -d '\r' < "$result"
    echo
done
for input in examples/*.xml; do
    [ -f "$input" ] || continue
    echo "\$ $velmora xml2json --indent 2 < $input"
    "$velmora" xml2json --indent 2 < "$input"
    echo
done
echo "The results are in $out/"
