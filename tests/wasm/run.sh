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
# The package has no dependencies: nothing is fetched.  npm finds nothing
# to warn of in its metadata, packing it or installing it.
(cd "$install" && printf '{ "name": "velmora-install-check", "private": true }\n' > package.json &&
  npm install --offline --no-audit --no-fund --no-package-lock --loglevel=warn "$tarball" > npm-install.log 2>&1 &&
  npm pack --dry-run --loglevel=warn "$build/velmora" > npm-pack.log 2>&1) ||
  { cat "$install"/npm-*.log >&2; exit 1; }
if grep -i 'warn' "$install"/npm-install.log "$install"/npm-pack.log >&2; then
  echo "npm warned of the package (above)" >&2
  exit 1
fi
node -e '
const m = require(process.argv[1] + "/node_modules/velmora/package.json");
const fs = require("fs");
const missing = ["LICENSE", "THIRD-PARTY-NOTICES", "README.md", "index.d.ts"].filter(
  (name) => !fs.existsSync(process.argv[1] + "/node_modules/velmora/" + name));
if (m.license !== "MIT" || missing.length) { console.error("licence " + m.license + ", missing " + missing); process.exit(1); }
' "$install"
# Bare "velmora" resolved from the install folder, through the package's
# own "import" and "require" entries.
printf 'export * from "velmora";\nexport { default } from "velmora";\n' > "$install/entry.mjs"
printf 'module.exports = require("velmora");\n' > "$install/entry.cjs"

# The package's types, read by TypeScript (from the lock file's
# typescript) as a program that installed the package reads them.
if [ "$#" -eq 0 ]; then
  cp -r "$root/tests/wasm/types" "$install/types"
  node "$build/devtools/node_modules/typescript/bin/tsc" -p "$install/types/tsconfig.json"
  echo "tsc --noEmit: the package's types accept tests/wasm/types and refuse what they mark"
  set -- "$root"/tests/wasm/*.test.mjs
fi
export VELMORA_INSTALL="$install"
export VELMORA_NATIVE_MEMORY="$build/native/velmora-native-memory"
export VELMORA_CORPUS="${VELMORA_CORPUS:-$root/../shared/corpus}"
export VELMORA_DEVTOOLS="$build/devtools"
export VELMORA_SITE="$build/web"
export VELMORA_SCREENSHOT="$build/try-it.png"
node --test "$@"
