# Sourced by the Wine tests: the environment of one run in the fresh Wine
# prefix $prefix, so that no earlier run or user setting changes the outcome.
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

# Wine maps drive Z: to the Unix root.
windows_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
