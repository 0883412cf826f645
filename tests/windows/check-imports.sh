#!/bin/sh
# Fails if a Windows binary imports any DLL but the system's own (so no
# libgcc, libstdc++ or libwinpthread DLL has to travel with it).  Further
# allowed DLLs may follow, e.g. velmora.dll for the command line.
#   tests/windows/check-imports.sh BINARY [ALLOWED.dll ...]
set -eu
binary=$1
shift
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
# DLLs present on every Windows system that a MinGW-w64 build may use.
allowed="kernel32.dll msvcrt.dll ntdll.dll advapi32.dll user32.dll"
for extra in "$@"; do allowed="$allowed $(printf '%s' "$extra" | tr 'A-Z' 'a-z')"; done

imports=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no import table found in $binary"; exit 1; }
status=0
for dll in $imports; do
    case " $allowed " in
        *" $dll "*) ;;
        *) echo "FAIL: $binary imports $dll"; status=1 ;;
    esac
done
[ "$status" -eq 0 ] && echo "imports ok: $(basename "$binary") uses only $(echo $imports | tr ' ' ',')"
exit "$status"
