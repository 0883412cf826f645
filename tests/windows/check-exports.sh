#!/bin/sh
# Fails unless the DLL exports exactly the public functions of velmora.h,
# its Windows-only ones included, under their plain names (no @N suffix, no
# leading underscore, no C++ mangling) and nothing else, and unless every
# function with narrow paths has its UTF-16 twin.
#   tests/windows/check-exports.sh velmora.dll include/velmora.h
set -eu
dll=$1
header=$2
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The public functions: every declaration "VELMORA_API type VELMORA_CALL name(".
sed -n 's/^VELMORA_API .* VELMORA_CALL \([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort >"$tmp/expected"
for required in ConvertJson2XML ConvertXML2Json ConvertJson2XMLW ConvertXML2JsonW; do
    grep -qx "$required" "$tmp/expected" || { echo "FAIL: $header does not declare $required"; exit 1; }
done
# Every function taking a narrow path has its UTF-16 twin, NAME + W, which
# takes wide ones.
sed -n 's/^VELMORA_API .* VELMORA_CALL \([A-Za-z_][A-Za-z0-9_]*\)(const char\* input_path.*/\1/p' "$header" \
    >"$tmp/narrow"
sed -n 's/^VELMORA_API .* VELMORA_CALL \([A-Za-z_][A-Za-z0-9_]*\)W(const wchar_t\* input_path.*/\1/p' "$header" \
    | sort >"$tmp/wide"
[ -s "$tmp/narrow" ] || { echo "FAIL: no function of $header takes a narrow input_path"; exit 1; }
if ! sort "$tmp/narrow" | cmp -s - "$tmp/wide"; then
    echo "FAIL: the functions with narrow paths and their ...W twins differ"
    echo "  without a twin: $(sort "$tmp/narrow" | comm -23 - "$tmp/wide" | tr '\n' ' ')"
    echo "  a twin of none: $(sort "$tmp/narrow" | comm -13 - "$tmp/wide" | tr '\n' ' ')"
    exit 1
fi

"$objdump" -p "$dll" >"$tmp/dump"
grep -q '^Magic[[:space:]]*020b' "$tmp/dump" || { echo "FAIL: $dll is not a PE32+ (64-bit) image"; exit 1; }
# The names of the export table, one per line, as objdump lists them.
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' "$tmp/dump" | sort >"$tmp/exported"

status=0
if grep -v -x '[A-Za-z][A-Za-z0-9_]*' "$tmp/exported" >"$tmp/decorated"; then
    echo "FAIL: decorated export names:"; sed 's/^/  /' "$tmp/decorated"; status=1
fi
if ! cmp -s "$tmp/expected" "$tmp/exported"; then
    echo "FAIL: the export table of $dll differs from the public functions of $header"
    echo "  missing: $(comm -23 "$tmp/expected" "$tmp/exported" | tr '\n' ' ')"
    echo "  extra:   $(comm -13 "$tmp/expected" "$tmp/exported" | tr '\n' ' ')"
    status=1
fi
[ "$status" -eq 0 ] && echo "exports ok: $(wc -l <"$tmp/exported") functions, exactly the public API, undecorated"
exit "$status"
