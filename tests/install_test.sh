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
# The pkg-config line of docs/api.md as written: the program it builds finds
# the library outside the system's path without LD_LIBRARY_PATH.
readme_cc=$(grep '^cc app\.c .*pkg-config' "$source/docs/api.md")
[ -n "$readme_cc" ] || fail "docs/api.md shows a pkg-config build line"
mkdir "$dir/app" && cp "$source/tests/install/consumer.c" "$dir/app/app.c"
(cd "$dir/app" && eval "$readme_cc" > "$dir/app.log" 2>&1) || { cat "$dir/app.log"; fail "the README's pkg-config line builds"; }
(cd "$dir/app" && ./a.out > "$dir/app.out" 2>&1) || fail "the README's program runs by itself: $(cat "$dir/app.out")"
cmp -s "$dir/app.out" "$dir/find.out" || fail "the README's program prints what the find_package one does"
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

# The batch example of docs/command.md with a malformed file, run as written
# from the source tree's top folder with the installed command: the same
# message, summary (the time aside) and exit status.
awk '/^\$ velmora xml2json -r -o /{shown=1} shown && (/^```/ || (/^\$ / && n++)){exit} shown' \
    "$source/docs/command.md" > "$dir/readme-batch"
[ "$(wc -l < "$dir/readme-batch")" -eq 4 ] || fail "docs/command.md shows the batch example: $(cat "$dir/readme-batch")"
mkdir "$dir/top" && ln -s "$source/examples" "$dir/top/examples"
# shellcheck disable=SC2046
(cd "$dir/top" && set -f && "$prefix/bin/velmora" $(sed -n '1{s/^\$ velmora //;s/; echo "exit \$?"$//;p}' "$dir/readme-batch") \
    > "$dir/batch.out" 2> "$dir/batch.err"; echo "exit $?" > "$dir/batch.status")
sed -n 4p "$dir/readme-batch" | cmp -s - "$dir/batch.status" || fail "the batch example's status: $(cat "$dir/batch.status")"
sed -n 2p "$dir/readme-batch" | cmp -s - "$dir/batch.err" \
    || fail "the batch example prints '$(sed -n 2p "$dir/readme-batch")': $(cat "$dir/batch.err")"
untimed() { sed 's/ in [0-9.]* s$/ in T s/' "$@"; }
[ "$(sed -n 3p "$dir/readme-batch" | untimed)" = "$(untimed "$dir/batch.out")" ] \
    || fail "the batch example's summary: $(cat "$dir/batch.out")"

[ "$failures" -eq 0 ] && echo "install: all passed"
exit "$failures"
