#!/bin/sh
# `make demo`'s script, run from the repository's top folder as make runs
# it: every command it prints runs again as printed, and each result it
# names is where it says, holding what that command writes.
velmora="$1"
top="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cd "$top" || exit 1
sh scripts/demo.sh "$velmora" "$dir/out" > "$dir/log" 2>&1 || fail "the demo exits 0: $(tail -3 "$dir/log")"
[ "$(tail -1 "$dir/log")" = "The results are in $dir/out/" ] || fail "the demo says where its results are"
sed -n 's/^\$ //p' "$dir/log" > "$dir/commands"
[ "$(grep -c "json2xml examples/.* $dir/out/" "$dir/commands")" -ge 1 ] || fail "a json2xml file command is printed"
[ "$(grep -c "xml2json examples/.* $dir/out/" "$dir/commands")" -ge 1 ] || fail "an xml2json file command is printed"
while read -r command; do
    case "$command" in
        *" < "*)
            # A filter: what it writes is what the demo printed after it.
            sh -c "$command" > "$dir/again" 2>&1 || fail "runs again: $command"
            awk -v line="\$ $command" '$0 == line { on = 1; next } on && /^(\$ |==> |The results are in )/ { exit }
                on { print }' "$dir/log" > "$dir/printed"
            printf '\n' >> "$dir/again"
            cmp -s "$dir/printed" "$dir/again" || fail "its output is printed after it: $command"
            ;;
        *)
            result=${command##* }
            [ -f "$result" ] || { fail "left where it says: $result"; continue; }
            cp "$result" "$dir/kept"
            sh -c "$command" || fail "runs again: $command"
            cmp -s "$result" "$dir/kept" || fail "holds what the command writes: $result"
            ;;
    esac
done < "$dir/commands"

[ "$failures" -eq 0 ] && echo "demo: all passed"
exit "$failures"
