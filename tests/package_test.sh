#!/bin/sh
# Builds the .deb with CPack, unpacks it with dpkg-deb -x and runs the
# command from the unpacked tree.
#   tests/package_test.sh BUILD_DIR
build="$1"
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
for file in usr/bin/velmora usr/include/velmora.h usr/share/man/man1/velmora.1 \
    usr/lib/libvelmora.so.1 usr/lib/libvelmora.so usr/lib/pkgconfig/velmora.pc usr/lib/cmake/Velmora/VelmoraConfig.cmake; do
    [ -e "$root/$file" ] || fail "the package holds $file"
done

# The command from the unpacked tree, finding the unpacked library.
printf '{"a":[1,true]}' > "$dir/in.json"
LD_LIBRARY_PATH="$root/usr/lib" "$root/usr/bin/velmora" json2xml "$dir/in.json" "$dir/out.xml" || fail "the packaged command runs"
grep -q "<json:boolean>true</json:boolean>" "$dir/out.xml" || fail "the packaged command converts"
# The command carries its own converters and C++ runtime: it needs no
# library of the package, nor a libstdc++ at run time.
ldd "$root/usr/bin/velmora" | grep -q -e libvelmora -e libstdc++ && fail "the command is self-contained"

[ "$failures" -eq 0 ] && echo "package: all passed"
exit "$failures"
