#!/bin/sh
# Runs the Windows test host under Wine against the cross-built DLL, then
# the command's own checks (run-cli.sh), in the one Wine prefix the Windows
# tests share (wine_env.sh).
#   tests/windows/run-host.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/windows/wine_env.sh"

wine_prepare "$build" "$build/velmora.dll" "$build/velmora_windows_host.exe" "$source_dir/tests/cases/conversions"
dll=$(staged "$build/velmora.dll")
host=$(staged "$build/velmora_windows_host.exe")
cases=$(staged "$source_dir/tests/cases/conversions")
work=$(wine_scratch host-work)
rm -rf "$work"
mkdir -p "$work"
wine_own "$work"

# Wine's own messages go to a log, shown only when the run fails.
log="$work/wine.log"
status=0
wine_run "$host" "$(windows_path "$dll")" "$(windows_path "$cases")" "$(windows_path "$work")" \
    </dev/null 2>"$log" || status=$?
[ "$status" -eq 0 ] || cat "$log" >&2
wine_done
# The command under Wine, in the same prefix.
sh "$source_dir/tests/windows/run-cli.sh" "$build" || status=1
exit "$status"
