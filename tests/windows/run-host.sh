#!/bin/sh
# Runs the Windows test host under Wine against the cross-built DLL, then
# the command's own checks (run-cli.sh).
#   tests/windows/run-host.sh BUILD_DIR
# A fresh Wine prefix and scratch folder are made inside BUILD_DIR each run,
# so no earlier run or user setting can change the outcome.
set -eu
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}

dll="$build/velmora.dll"
host="$build/velmora_windows_host.exe"
cases="$source_dir/tests/cases/conversions"
prefix="$build/wineprefix"
work="$build/host-work"

# Under Wine a read-only file is one without write permission, which root
# ignores; so as root the host runs as nobody, as an ordinary Windows user
# would.  When nobody cannot reach the build tree, everything is staged in
# a private temporary folder instead.
runner=""
stage=""
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
    runner="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    if ! $runner test -r "$dll" -a -r "$host" -a -r "$cases/README.md"; then
        stage=$(mktemp -d /tmp/velmora-wine.XXXXXX)
        chmod 755 "$stage"
        cp "$dll" "$host" "$stage/"
        cp -R "$cases" "$stage/cases"
        chmod -R a+rX "$stage"
        dll="$stage/velmora.dll"
        host="$stage/velmora_windows_host.exe"
        cases="$stage/cases"
        prefix="$stage/wineprefix"
        work="$stage/host-work"
    fi
fi

rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
[ -n "$runner" ] && chown nobody:nogroup "$prefix" "$work"

. "$source_dir/tests/windows/wine_env.sh"

# Wine's own start-up messages go to a log, shown only when the run fails.
log="$work/wine.log"
status=0
$runner "$wine" "$host" "$(windows_path "$dll")" "$(windows_path "$cases")" "$(windows_path "$work")" \
    </dev/null 2>"$log" || status=$?
[ "$status" -eq 0 ] || cat "$log" >&2
$runner "$wineserver" -k 2>/dev/null || true
[ -n "$stage" ] && rm -rf "$stage"
# The command under Wine, with its own prefix.
sh "$source_dir/tests/windows/run-cli.sh" "$build" || status=1
exit "$status"
