#!/bin/sh
# What a Windows developer downloads, checked as one would use it: the zip
# holds the DLL, the command, the headers, velmora.lib and the licence
# files; the .lib's symbols are exactly the DLL's exports (llvm-nm); a
# host compiled for the MSVC target without a C runtime links against it
# with lld-link and runs under Wine (msvc_host.c), its outputs those of
# the conversion table.
#   tests/windows/run-msvc-host.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cases="$source_dir/tests/cases/conversions"
version=$(sed -n 's/^#define VELMORA_VERSION_STRING "\(.*\)"$/\1/p' "$build/include/velmora_version.h")
zip="$build/velmora-$version-windows-x64.zip"
# LLVM's tools under their plain names, else Debian's versioned ones.
tool() { command -v "$1" 2>/dev/null || command -v "$1-14" 2>/dev/null || echo "$1"; }
clang=${CLANG:-$(tool clang)}
lld_link=${LLD_LINK:-$(tool lld-link)}
nm=${LLVM_NM:-$(tool llvm-nm)}
dlltool=${LLVM_DLLTOOL:-$(tool llvm-dlltool)}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -f "$zip" ] || { echo "FAIL: no $zip"; exit 1; }
. "$source_dir/tests/windows/wine_env.sh"
wine_prepare "$build"
work=$(wine_scratch msvc-work)
rm -rf "$work"
mkdir -p "$work/unzipped" "$work/run"
(cd "$work/unzipped" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
root="$work/unzipped/$(basename "$zip" .zip)"

for member in bin/velmora.dll bin/velmora.exe include/velmora.h include/velmora_version.h lib/velmora.lib \
    lib/velmora.def; do
    [ -f "$root/$member" ] || fail "the zip holds no $member"
done
# The licence files, once the source tree has them.
for notice in LICENSE THIRD-PARTY-NOTICES; do
    if [ -f "$source_dir/$notice" ]; then
        cmp -s "$source_dir/$notice" "$root/$notice" || fail "the zip's $notice is not the source tree's"
    fi
done

# Each public function (its Windows-only ones too) once as NAME, once as
# __imp_NAME, and the import descriptors: nothing else.
sed -n 's/^VELMORA_API .* VELMORA_CALL \([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$root/include/velmora.h" | sort \
    >"$work/functions"
"$nm" "$root/lib/velmora.lib" 2>/dev/null | awk 'NF >= 2 { print $NF }' | sort >"$work/symbols"
sed 's/^__imp_//' "$work/symbols" | grep -v -e '^__IMPORT_DESCRIPTOR_velmora$' -e '^__NULL_IMPORT_DESCRIPTOR$' \
    -e 'velmora_NULL_THUNK_DATA$' -e '^\.idata' | sort | uniq -c |
    awk '$1 != 2 { print "  " $2 " (" $1 "x)" } $1 == 2 { print $2 >"/dev/stderr" }' 2>"$work/imported" \
    >"$work/odd"
[ -s "$work/odd" ] && fail "symbols of velmora.lib not twice (NAME, __imp_NAME): $(cat "$work/odd")"
cmp -s "$work/functions" "$work/imported" ||
    fail "velmora.lib imports other functions than velmora.h declares: $(diff "$work/functions" "$work/imported" | tr '\n' ' ')"

# kernel32's import library for the host, made the same way.
printf 'LIBRARY kernel32.dll\nEXPORTS\n    ExitProcess\n    GetStdHandle\n    WriteFile\n' >"$work/kernel32.def"
"$dlltool" -m i386:x86-64 -D kernel32.dll -d "$work/kernel32.def" -l "$work/kernel32.lib" ||
    fail "cannot make kernel32.lib"
"$clang" --target=x86_64-pc-windows-msvc -ffreestanding -nostdlib -fno-builtin -mno-stack-arg-probe -O1 \
    -Wall -Wextra -Werror -I "$root/include" -c "$source_dir/tests/windows/msvc_host.c" -o "$work/msvc_host.obj" ||
    fail "the host does not compile for the MSVC target"
"$lld_link" /nologo /entry:start /subsystem:console /nodefaultlib /out:"$work/run/msvc_host.exe" \
    "$work/msvc_host.obj" "$root/lib/velmora.lib" "$work/kernel32.lib" || fail "lld-link cannot link against velmora.lib"
imports=$("$objdump" -p "$work/run/msvc_host.exe" 2>/dev/null | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' |
    sort | tr '\n' ' ')
[ "$imports" = "kernel32.dll velmora.dll " ] || fail "the host imports $imports, not kernel32.dll and velmora.dll alone"

if [ "$failures" -eq 0 ]; then
    cp "$root/bin/velmora.dll" "$work/run/"
    cp "$cases/object_members.json" "$work/run/in.json"
    cp "$cases/elements.xml" "$work/run/in.xml"
    wine_own "$work"
    (cd "$work/run" && wine_run ./msvc_host.exe </dev/null 2>"$work/wine.log") >"$work/host.out"
    status=$?
    cat "$work/host.out"
    [ "$status" -eq 0 ] || { fail "the host under Wine (exit $status)"; cat "$work/wine.log" >&2; }
    cmp -s "$work/run/out.xml" "$cases/object_members.json.expected.xml" || fail "out.xml is not the expected JSONx"
    cmp -s "$work/run/out-数据.json" "$cases/elements.xml.expected.json" || fail "out-数据.json is not the expected JSON"
fi
wine_done
[ "$failures" -eq 0 ] && echo "windows zip and MSVC host: all passed ($zip)"
exit "$failures"
