#!/bin/sh
# Fails unless the shared library exports exactly the public functions of
# velmora.h, as plain C names, and carries a SONAME with the major version.
#   tests/exports_test.sh libvelmora.so include/velmora.h
set -eu
library=$1
header=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Those of the Windows-only blocks (#if defined(_WIN32) ... #endif) aside.
awk '/^#if defined\(_WIN32\)/ { windows = 1 } !windows { print } /^#endif/ { windows = 0 }' "$header" |
    sed -n 's/^VELMORA_API .* VELMORA_CALL \([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' | sort >"$tmp/expected"
# Defined dynamic symbols, functions and data alike, without versions.
nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | sort -u >"$tmp/exported"

status=0
if ! cmp -s "$tmp/expected" "$tmp/exported"; then
    echo "FAIL: the dynamic symbols of $library differ from the public functions of $header"
    echo "  missing: $(comm -23 "$tmp/expected" "$tmp/exported" | tr '\n' ' ')"
    echo "  extra:   $(comm -13 "$tmp/expected" "$tmp/exported" | tr '\n' ' ')"
    status=1
fi
readelf -d "$library" | grep -q 'Library soname: \[libvelmora\.so\.[0-9][0-9]*\]' || {
    echo "FAIL: $library has no SONAME with a major version"
    status=1
}
[ "$status" -eq 0 ] && echo "exports ok: $(wc -l <"$tmp/exported") functions, exactly the public API"
exit "$status"
