#!/bin/sh
# Runs the WebAssembly package's tests on its tarball, installed from it
# into an empty folder as a user would, with Node's own test runner.
#
#   tests/wasm/run.sh BUILD_DIR [TEST_FILE...]
#
# BUILD_DIR is what `make wasm` and `make wasm-test` fill: the tarball, the
# staged page (web/), the native helper (native/velmora-native-memory) and
# the test tools from npm (devtools/).  The corpus is VELMORA_CORPUS, by
# default ../shared/corpus; its tests are skipped when it is absent.
set -eu
build=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
tarball=$(ls "$build"/velmora-*.tgz 2>/dev/null | tail -n 1)
[ -n "$tarball" ] || { echo "no velmora-*.tgz in $build: run make wasm" >&2; exit 1; }

install=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wasm-install.XXXXXX")
trap 'rm -rf "$install"' EXIT INT TERM
# The package has no dependencies: nothing is fetched.
(cd "$install" && printf '{ "name": "velmora-install-check", "private": true }\n' > package.json &&
  npm install --offline --no-audit --no-fund --no-package-lock --silent "$tarball")
# Bare "velmora" resolved from the install folder, through the package's
# own "import" and "require" entries.
printf 'export * from "velmora";\nexport { default } from "velmora";\n' > "$install/entry.mjs"
printf 'module.exports = require("velmora");\n' > "$install/entry.cjs"

if [ "$#" -eq 0 ]; then set -- "$root"/tests/wasm/*.test.mjs; fi
export VELMORA_INSTALL="$install"
export VELMORA_NATIVE_MEMORY="$build/native/velmora-native-memory"
export VELMORA_CORPUS="${VELMORA_CORPUS:-$root/../shared/corpus}"
export VELMORA_DEVTOOLS="$build/devtools"
export VELMORA_SITE="$build/web"
export VELMORA_SCREENSHOT="$build/try-it.png"
node --test "$@"
