#!/bin/sh
# Installs the build into a fresh prefix and builds against it the way
# users do: find_package(Velmora), pkg-config, and the C++ example.
#   tests/install_test.sh BUILD_DIR SOURCE_DIR
build="$1"
source="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
prefix="$dir/prefix"
# Only the installed files may be found: no environment leaks the build in.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH

cmake --install "$build" --prefix "$prefix" > "$dir/install.log" || { cat "$dir/install.log"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name 'libvelmora.so.*.*.*' | head -n 1)")
for file in "$libdir/libvelmora.so.1" "$libdir/libvelmora.so" include/velmora.h bin/velmora share/man/man1/velmora.1 \
    "$libdir/cmake/Velmora/VelmoraConfig.cmake" "$libdir/cmake/Velmora/VelmoraConfigVersion.cmake" \
    "$libdir/cmake/Velmora/VelmoraTargets.cmake" "$libdir/pkgconfig/velmora.pc"; do
    case "$file" in /*) path="$file" ;; *) path="$prefix/$file" ;; esac
    [ -e "$path" ] || fail "installs $file"
done
[ -L "$libdir/libvelmora.so.1" ] && [ -L "$libdir/libvelmora.so" ] || fail "the SONAME and development names are links"
readelf -d "$libdir/libvelmora.so.1" | grep -q 'SONAME.*\[libvelmora\.so\.1\]' || fail "SONAME libvelmora.so.1"
grep -q '^\.SH EXIT STATUS' "$prefix/share/man/man1/velmora.1" || fail "the man page"
"$prefix/bin/velmora" --version | grep -q "^velmora 1\." || fail "the installed command runs by itself"

# find_package, with the version file deciding what is compatible.
cmake -S "$source/tests/install" -B "$dir/find" -DCMAKE_PREFIX_PATH="$prefix" > "$dir/find.log" 2>&1 \
    && cmake --build "$dir/find" >> "$dir/find.log" 2>&1 || { cat "$dir/find.log"; fail "build with find_package"; }
LD_LIBRARY_PATH="$libdir" "$dir/find/consumer" > "$dir/find.out" || fail "the find_package program runs"
grep -q '<j son="n:k">1</j>' "$dir/find.out" || fail "the find_package program's output"
cmake -S "$source/tests/install" -B "$dir/find2" -DCMAKE_PREFIX_PATH="$prefix" -DVELMORA_WANT=2 > /dev/null 2>&1 \
    && fail "find_package(Velmora 2) refuses version 1"

# pkg-config, finding its prefix from where the .pc file lies.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --modversion velmora | grep -qx "1\.[0-9]*\.[0-9]*" || fail "pkg-config --modversion"
# shellcheck disable=SC2046
${CC:-cc} -std=c99 -Wall -Werror -o "$dir/pc" "$source/tests/install/consumer.c" $(pkg-config --cflags --libs velmora) \
    || fail "build with pkg-config"
LD_LIBRARY_PATH="$libdir" "$dir/pc" > "$dir/pc.out" || fail "the pkg-config program runs"
cmp -s "$dir/pc.out" "$dir/find.out" || fail "both programs print the same"
unset PKG_CONFIG_PATH

# The C++ example, a program of its own linked against the package.
cmake -S "$source/examples/cpp" -B "$dir/cpp" -DCMAKE_PREFIX_PATH="$prefix" > "$dir/cpp.log" 2>&1 \
    && cmake --build "$dir/cpp" >> "$dir/cpp.log" 2>&1 || { cat "$dir/cpp.log"; fail "build examples/cpp"; }
printf '{"order":{"id":7,"items":["a","b"]}}' > "$dir/order.json"
(cd "$dir" && LD_LIBRARY_PATH="$libdir" "$dir/cpp/velmora-example" order.json > "$dir/cpp.out") || fail "examples/cpp runs"
for line in '	<order type="json:object" name="order">' '		<id type="json:number" name="id">7</id>' \
    '{"order":{"@id":"7","item":["a","b"]}}' 'malformed: 1:22: unexpected end of data'; do
    grep -qxF "$line" "$dir/cpp.out" || fail "examples/cpp prints '$line': $(cat "$dir/cpp.out")"
done

[ "$failures" -eq 0 ] && echo "install: all passed"
exit "$failures"
