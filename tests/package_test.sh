#!/bin/sh
# Builds the three .debs with CPack, checks them with lintian, unpacks them
# with dpkg-deb -x, runs the command from the unpacked tree and relinks it
# from its kit.
#   tests/package_test.sh BUILD_DIR
build="$1"
source=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$dir/out" > "$dir/cpack.log" 2>&1 || { cat "$dir/cpack.log"; exit 1; }
lib=$(ls "$dir"/out/libvelmora1_*.deb 2> /dev/null)
dev=$(ls "$dir"/out/libvelmora-dev_*.deb 2> /dev/null)
cmd=$(ls "$dir"/out/velmora_*.deb 2> /dev/null)
[ -f "$lib" ] && [ -f "$dev" ] && [ -f "$cmd" ] || { echo "FAIL: the three packages: $(ls "$dir/out")"; exit 1; }
version=$(dpkg-deb -f "$lib" Version)
echo "$version" | grep -qx "1\.[0-9]*\.[0-9]*" || fail "package version $version"
for deb in "$dev" "$cmd"; do
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb") has the library's version"
done
# The library needs nothing beyond the C and C++ runtimes; the development
# package needs exactly this library; the static command needs nothing.
dpkg-deb -f "$lib" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u > "$dir/depends"
grep -q libstdc++6 "$dir/depends" || fail "the library depends on the C++ runtime: $(cat "$dir/depends")"
grep -v -x -e libc6 -e libgcc-s1 -e libstdc++6 "$dir/depends" && fail "the library depends on more than the runtime"
[ "$(dpkg-deb -f "$dev" Depends)" = "libvelmora1 (= $version)" ] || fail "libvelmora-dev depends on its library"
[ -z "$(dpkg-deb -f "$cmd" Depends)" ] || fail "the command depends on nothing: $(dpkg-deb -f "$cmd" Depends)"
dpkg-deb --ctrl-tarfile "$lib" | tar -xO ./shlibs | grep -qx "libvelmora 1 libvelmora1 (>= $version)" \
    || fail "the library's shlibs file"

# What each package holds, and that nothing is in two of them.
root="$dir/root"
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2> /dev/null || echo x86_64-linux-gnu)
for deb in "$lib" "$dev" "$cmd"; do
    dpkg-deb -x "$deb" "$root"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' >> "$dir/files"
done
[ -z "$(sort "$dir/files" | uniq -d)" ] || fail "files in two packages: $(sort "$dir/files" | uniq -d)"
check_holds() {
    deb="$1"
    shift
    for file in "$@"; do
        dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx "\./$file" || fail "$(basename "$deb") holds $file"
    done
}
check_holds "$lib" "usr/lib/$arch/libvelmora.so.1" usr/share/doc/libvelmora1/copyright \
    usr/share/doc/libvelmora1/THIRD-PARTY-NOTICES usr/share/doc/libvelmora1/changelog.gz
check_holds "$dev" usr/include/velmora.h "usr/lib/$arch/libvelmora.so" "usr/lib/$arch/pkgconfig/velmora.pc" \
    "usr/lib/$arch/cmake/Velmora/VelmoraConfig.cmake" usr/share/doc/libvelmora-dev/copyright
check_holds "$cmd" usr/bin/velmora usr/share/man/man1/velmora.1.gz usr/share/doc/velmora/copyright \
    usr/share/doc/velmora/THIRD-PARTY-NOTICES usr/lib/velmora/relink/relink.sh usr/lib/velmora/relink/README
grep -q '^License: Expat' "$root/usr/share/doc/velmora/copyright" || fail "the copyright file names the MIT (Expat) licence"

# Debian's policy, as lintian reads it: no error and no warning.  The
# overrides are the deliberately static command and CPack's ldconfig calls
# beside the package's trigger, each with its reason.
if command -v lintian > /dev/null; then
    # Status 0 says that lintian ran; an overridden tag is shown as O:.
    lintian --fail-on none --show-overrides "$lib" "$dev" "$cmd" > "$dir/lintian" 2>&1 \
        || fail "lintian runs: $(cat "$dir/lintian")"
    grep '^[EWO]: ' "$dir/lintian"
    grep -q '^[EW]: ' "$dir/lintian" && fail "lintian reports errors or warnings"
    grep '^O: ' "$dir/lintian" | grep -v -x -e 'O: velmora: statically-linked-binary \[usr/bin/velmora\]' \
        -e 'O: libvelmora1: maintscript-calls-ldconfig \[postinst\]' \
        -e 'O: libvelmora1: maintscript-calls-ldconfig \[postrm\]' && fail "lintian overrides more than it should"
else
    fail "lintian is missing (scripts/ensure-packages.sh lintian)"
fi
# The man page is the source's, gzipped without a time stamp; the changelog
# names the package's version.

man="$root/usr/share/man/man1/velmora.1.gz"
gzip -dc "$man" | cmp -s - "$source/docs/velmora.1" || fail "the gzipped man page is docs/velmora.1"
[ "$(od -An -tx1 -j4 -N4 "$man" | tr -d ' ')" = 00000000 ] || fail "the gzipped man page has no time stamp"
[ "$(gzip -dc "$root/usr/share/doc/velmora/changelog.gz" | sed -n '1s/^velmora (\([^)]*\)).*/\1/p')" = "$version" ] \
    || fail "the changelog's first entry is the package's version"

# The command from the unpacked tree.
printf '{"a":[1,true]}' > "$dir/in.json"
"$root/usr/bin/velmora" json2xml "$dir/in.json" "$dir/out.xml" || fail "the packaged command runs"
grep -q "<json:boolean>true</json:boolean>" "$dir/out.xml" || fail "the packaged command converts"
# The command carries its own converters and C++ runtime: it needs no
# library of the package, nor a libstdc++ at run time.
ldd "$root/usr/bin/velmora" 2>&1 | grep -q -e libvelmora -e libstdc++ && fail "the command is self-contained"
# The relink kit links a command that converts as the packaged one does.
if command -v "${CXX:-g++}" > /dev/null; then
    sh "$root/usr/lib/velmora/relink/relink.sh" "$dir/relinked" > "$dir/relink.log" 2>&1 \
        || fail "the relink kit links: $(cat "$dir/relink.log")"
    "$dir/relinked" json2xml "$dir/in.json" "$dir/relinked.xml" || fail "the relinked command runs"
    cmp -s "$dir/out.xml" "$dir/relinked.xml" || fail "the relinked command converts as the packaged one"
fi

[ "$failures" -eq 0 ] && echo "package: all passed"
exit "$failures"
