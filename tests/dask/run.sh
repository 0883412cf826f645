#!/bin/sh
# velmora.dask against the command (tests/dask/test_dask.py), then the
# wheel installed in a virtual environment, run on a tree and compared
# with the command's bytes.  Bounded: every step has a timeout.
python="$1"
source="$2"
build=$(cd "$3" && pwd)
source=$(cd "$source" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
started=$(date +%s)

VELMORA_CLI="$build/velmora" VELMORA_LIBRARY="$build/libvelmora.so.1" PYTHONPATH="$source/python" \
VELMORA_CORPUS="$source/../shared/corpus" PYTHONDONTWRITEBYTECODE=1 \
    timeout 300 "$python" -m unittest discover -s "$source/tests/dask" -p 'test_*.py' -v || fail "the velmora.dask tests"

# ---- the wheel -------------------------------------------------------------
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
wheel=$(ls "$build"/dist/velmora-*.whl)
case "$wheel" in
    *-none-any.whl|"") fail "a platform wheel: $wheel" ;;
esac
unzip -l "$wheel" | grep -q ' velmora/libvelmora\.so\.1$' || fail "the library inside the wheel"
unzip -l "$wheel" | grep -q ' velmora/py\.typed$' || fail "py.typed inside the wheel"
"$python" -m venv --system-site-packages "$dir/venv" || fail "venv"
"$dir/venv/bin/python" -m pip install -q --no-index --no-deps --disable-pip-version-check "$wheel" ||
    fail "pip install $wheel"
version=$(sed -n 's/^ *project *( *[A-Za-z_]* *VERSION *\([0-9]*\.[0-9]*\.[0-9]*\).*/\1/Ip' "$source/CMakeLists.txt" | head -1)
found=$(cd "$dir" && env -u PYTHONPATH -u VELMORA_LIBRARY "$dir/venv/bin/python" -c '
import importlib.metadata, os, velmora
print(importlib.metadata.version("velmora"), velmora.version(), velmora._lib._name == os.path.join(os.path.dirname(velmora.__file__), "libvelmora.so.1"))')
[ "$found" = "$version $version True" ] || fail "version $version from CMake, the library from the package: $found"
metadata=$(cd "$dir" && env -u PYTHONPATH "$dir/venv/bin/python" -c '
import importlib.metadata
m = importlib.metadata.metadata("velmora")
print(m["License"], bool(m["Summary"]), "License :: OSI Approved :: MIT License" in m.get_all("Classifier"))')
[ "$metadata" = "MIT True True" ] || fail "licence and summary in the wheel's metadata: $metadata"

# python -m velmora: the command the wheel carries, executable as installed.
printf '{"k":[1,"<"]}' > "$dir/in.json"
(cd "$dir" && env -u PYTHONPATH -u VELMORA_LIBRARY -u VELMORA_COMMAND "$dir/venv/bin/python" -m velmora json2xml in.json \
    by-module.xml && "$build/velmora" json2xml in.json by-command.xml) || fail "python -m velmora json2xml"
cmp -s "$dir/by-module.xml" "$dir/by-command.xml" || fail "python -m velmora writes the command's bytes"
usage=$(cd "$dir" && env -u PYTHONPATH -u VELMORA_COMMAND "$dir/venv/bin/python" -m velmora yaml2json x 2>&1; echo "status $?")
[ "$usage" = "$("$build/velmora" yaml2json x 2>&1; echo "status $?")" ] || fail "python -m velmora's usage error: $usage"

# The type hints, as mypy reads them from the installed package: a typed
# program passes, and each call they refuse is reported, no other.
typing="$source/tests/dask/typing"
(cd "$dir" && env -u PYTHONPATH timeout 120 mypy --strict --cache-dir "$dir/mypy-cache" \
    --python-executable "$dir/venv/bin/python" "$typing/use_velmora.py") > "$dir/mypy.out" 2>&1 ||
    fail "mypy --strict on use_velmora.py: $(cat "$dir/mypy.out")"
(cd "$source/python" && env -u PYTHONPATH timeout 120 mypy --strict --cache-dir "$dir/mypy-cache" velmora/__init__.py \
    velmora/_errors.py velmora/_library.py velmora/__main__.py) > "$dir/mypy.out" 2>&1 ||
    fail "mypy --strict on the package's typed modules: $(cat "$dir/mypy.out")"
(cd "$dir" && env -u PYTHONPATH timeout 120 mypy --strict --cache-dir "$dir/mypy-cache" \
    --python-executable "$dir/venv/bin/python" "$typing/misuse_velmora.py") > "$dir/mypy.out" 2>&1
reported=$(sed -n 's/^[^:]*misuse_velmora\.py:\([0-9]*\): error: .*/\1/p' "$dir/mypy.out" | tr '\n' ' ')
marked=$(grep -n '# refused$' "$typing/misuse_velmora.py" | cut -d: -f1 | tr '\n' ' ')
[ -n "$marked" ] && [ "$reported" = "$marked" ] || fail "mypy refused lines $reported, not $marked: $(cat "$dir/mypy.out")"

mkdir -p "$dir/t/a/b" "$dir/t/c"
printf '<a id="1">x</a>' > "$dir/t/one.xml"
printf '<r><i>1</i><i>2</i></r>' > "$dir/t/a/two.XML"
printf '<r>\n<i></r>' > "$dir/t/a/b/bad.xml"
printf '<?xml version="1.0"?><e/>' > "$dir/t/c/three.xml"
cp -r "$dir/t" "$dir/u"
(cd "$dir" && timeout 60 "$build/velmora" xml2json -r -o cli u > cli.out 2> cli.err); cli_status=$?
(cd "$dir" && env -u PYTHONPATH -u VELMORA_LIBRARY timeout 120 "$dir/venv/bin/python" -m velmora.dask xml2json -r \
    -o dask --workers 2 u > dask.out 2> dask.err); dask_status=$?
[ "$cli_status" -eq 1 ] && [ "$dask_status" -eq 1 ] || fail "exit statuses $cli_status and $dask_status"
diff -r "$dir/cli" "$dir/dask" > /dev/null || fail "the venv's velmora.dask writes the command's bytes"
cmp -s "$dir/cli.err" "$dir/dask.err" || fail "failure lines: $(cat "$dir/dask.err")"
[ "$(sed 's/ in [0-9.]* s$//' "$dir/cli.out")" = "$(sed 's/ in [0-9.]* s$//' "$dir/dask.out")" ] ||
    fail "summary: $(cat "$dir/dask.out") vs $(cat "$dir/cli.out")"

echo "python-dask-test: $(( $(date +%s) - started )) s"
[ "$failures" -eq 0 ] && echo "python-dask-test: all passed"
[ "$failures" -eq 0 ]
