#!/bin/sh
# Builds the .deb with CPack, checks it with lintian, unpacks it with
# dpkg-deb -x and runs the command from the unpacked tree.
#   tests/package_test.sh BUILD_DIR
build="$1"
source=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$dir/out" > "$dir/cpack.log" 2>&1 || { cat "$dir/cpack.log"; exit 1; }
deb=$(ls "$dir"/out/*.deb)
[ -f "$deb" ] || { echo "FAIL: no .deb made"; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = velmora ] || fail "package name"
dpkg-deb -f "$deb" Version | grep -qx "1\.[0-9]*\.[0-9]*" || fail "package version"
# Nothing beyond the C and C++ runtimes.
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u > "$dir/depends"
grep -q libstdc++6 "$dir/depends" || fail "depends on the C++ runtime: $(cat "$dir/depends")"
grep -v -x -e libc6 -e libgcc-s1 -e libstdc++6 "$dir/depends" && fail "depends on more than the runtime"

root="$dir/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/velmora usr/include/velmora.h usr/share/man/man1/velmora.1.gz \
    usr/lib/libvelmora.so.1 usr/lib/libvelmora.so usr/lib/pkgconfig/velmora.pc usr/lib/cmake/Velmora/VelmoraConfig.cmake \
    usr/share/doc/velmora/copyright usr/share/doc/velmora/changelog.gz; do
    [ -e "$root/$file" ] || fail "the package holds $file"
done

# Debian's policy, as lintian reads it: no error.  The only tag overridden
# is the deliberately static command; warnings are shown, not counted.
if command -v lintian > /dev/null; then
    # Status 0 says that lintian ran; an overridden tag is shown as O:.
    lintian --fail-on none --show-overrides "$deb" > "$dir/lintian" 2>&1 || fail "lintian runs: $(cat "$dir/lintian")"
    grep '^[EWO]: ' "$dir/lintian"
    grep -q '^E: ' "$dir/lintian" && fail "lintian reports errors"
    grep '^O: ' "$dir/lintian" | grep -v -x 'O: velmora: statically-linked-binary \[usr/bin/velmora\]' \
        && fail "lintian overrides more than the static command"
else
    fail "lintian is missing (scripts/ensure-packages.sh lintian)"
fi
# The man page is the source's, gzipped without a time stamp; the changelog
# names the package's version.
man="$root/usr/share/man/man1/velmora.1.gz"
gzip -dc "$man" | cmp -s - "$source/docs/velmora.1" || fail "the gzipped man page is docs/velmora.1"
[ "$(od -An -tx1 -j4 -N4 "$man" | tr -d ' ')" = 00000000 ] || fail "the gzipped man page has no time stamp"
[ "$(gzip -dc "$root/usr/share/doc/velmora/changelog.gz" | sed -n '1s/^velmora (\([^)]*\)).*/\1/p')" = \
    "$(dpkg-deb -f "$deb" Version)" ] || fail "the changelog's first entry is the package's version"

# The command from the unpacked tree, finding the unpacked library.
printf '{"a":[1,true]}' > "$dir/in.json"
LD_LIBRARY_PATH="$root/usr/lib" "$root/usr/bin/velmora" json2xml "$dir/in.json" "$dir/out.xml" || fail "the packaged command runs"
grep -q "<json:boolean>true</json:boolean>" "$dir/out.xml" || fail "the packaged command converts"
# The command carries its own converters and C++ runtime: it needs no
# library of the package, nor a libstdc++ at run time.
ldd "$root/usr/bin/velmora" | grep -q -e libvelmora -e libstdc++ && fail "the command is self-contained"

[ "$failures" -eq 0 ] && echo "package: all passed"
exit "$failures"
