# Sourced by the Wine tests.  One Wine prefix serves them all: made once
# in the build folder (about 700 MB), set up and waited for, and reused by
# every later run, so that no earlier run or user setting changes the
# outcome but its making is paid once.
#
#   wine_prepare BUILD FILE...   who runs Wine and where; makes the prefix
#                                when there is none ready
#   wine_run PROGRAM ARGS...     runs a Windows program in it
#   wine_scratch NAME            where a scratch folder NAME goes
#   wine_own PATH...             hands what the script made to that user
#   wine_done                    stops its server, removes a stage
#   windows_path PATH            the Windows name of a Unix path
#
# Under Wine a read-only file is one without write permission, which root
# ignores; so as root the programs run as nobody, as an ordinary Windows
# user would.  The prefix then belongs to nobody, and only its owner may
# use it.  When nobody cannot read the FILEs where they are, they are
# copied into a private temporary folder, the stage, whose prefix is made
# for that run alone; staged FILE names the copy to use.
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
runner=""
stage=""

wine_prepare() {
    wine_build=$1
    shift
    runner=""
    stage=""
    prefix="$wine_build/wineprefix"
    if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
        runner="setpriv --reuid=nobody --regid=nogroup --clear-groups"
        for file in "$@"; do
            $runner test -r "$file" && continue
            stage=$(mktemp -d /tmp/velmora-wine.XXXXXX)
            chmod 755 "$stage"
            for copied in "$@"; do cp -R "$copied" "$stage/"; done
            chmod -R a+rX "$stage"
            prefix="$stage/wineprefix"
            break
        done
    fi
    WINEPREFIX="$prefix"
    HOME="$prefix"
    WINEDEBUG=-all
    # No Mono or Gecko: the first start would offer to install them.
    WINEDLLOVERRIDES="mscoree,mshtml="
    # A UTF-8 Unix locale lets Wine store any Windows file name as UTF-8 on
    # this side; its Windows locale is en-US, whose ANSI code page 1252 the
    # programs get their arguments in, which the ANSI name cases rely on.
    LC_ALL=C.UTF-8
    export WINEPREFIX HOME WINEDEBUG WINEDLLOVERRIDES LC_ALL
    unset DISPLAY WAYLAND_DISPLAY || true
    wine_prefix_ready
}

# The prefix is ready once its stamp names this Wine and its owner is the
# user who runs it.  Otherwise it is made anew: Wine makes a prefix on its
# first start and finishes setting it up behind the program it started, so
# the set-up is run and waited for here, before any test, and only then is
# the stamp written (an interrupted set-up is made again next time).
wine_prefix_ready() {
    # This Wine, and its installation (a reinstall of the same version
    # would have Wine update the prefix itself).
    version="$("$wine" --version 2>/dev/null || echo unknown) $(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null)"
    user=$(if [ -n "$runner" ]; then echo nobody; else id -un; fi)
    if [ -f "$prefix/.velmora-ready" ] && [ "$(cat "$prefix/.velmora-ready")" = "$version" ] &&
        [ "$(stat -c %U "$prefix")" = "$user" ]; then
        return 0
    fi
    rm -rf "$prefix"
    mkdir -p "$prefix"
    [ -n "$runner" ] && chown nobody:nogroup "$prefix"
    $runner "$wine" wineboot -i </dev/null >/dev/null 2>&1 || true
    $runner "$wineserver" -w 2>/dev/null || true
    wine_link_own_dlls
    printf '%s' "$version" >"$prefix/.velmora-ready"
}

# Nearly all of a new prefix (630 MB of 700) is copies of Wine's own DLLs
# and programs in system32: each copy still byte for byte the file Wine
# installed becomes a symbolic link to it.  Wine reads through the link;
# the prefix is made again whenever Wine changes.
wine_link_own_dlls() {
    for own in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows \
        /usr/lib64/wine/x86_64-windows; do
        [ -d "$own" ] || continue
        find "$prefix/drive_c/windows/system32" -maxdepth 1 -type f | while read -r copy; do
            original="$own/${copy##*/}"
            [ -f "$original" ] && cmp -s "$copy" "$original" && ln -sf "$original" "$copy"
        done
        return 0
    done
    return 0
}

# Where the scratch folders go: the stage, else the build folder.
wine_scratch() { printf '%s/%s' "${stage:-$wine_build}" "$1"; }

# Hands files and folders made by this script to the user who runs Wine.
wine_own() {
    [ -z "$runner" ] || chown -R nobody:nogroup "$@"
}

staged() {
    if [ -n "$stage" ]; then printf '%s/%s' "$stage" "$(basename "$1")"; else printf '%s' "$1"; fi
}

wine_run() { $runner "$wine" "$@"; }

wine_done() {
    $runner "$wineserver" -k 2>/dev/null || true
    [ -n "$stage" ] && rm -rf "$stage"
    return 0
}

# Wine maps drive Z: to the Unix root.
windows_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
