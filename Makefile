# Velmora: the two commands a new machine needs are `make demo` and
# `make check`; both install what is missing first, as do the other targets
# that need packages.  Plain `make` only builds, with what is there (the
# tests are left out where GoogleTest is missing).

BUILD      ?= build
ASAN_BUILD ?= build-asan
WIN_BUILD  ?= build-windows
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := cmake g++ make pkg-config rapidjson-dev libgtest-dev libxml2-utils
# MinGW builds, Wine runs; LLVM makes the MSVC import library of the zip and
# links the test host that reads it.
WIN_PACKAGES := g++-mingw-w64-x86-64 wine64 clang-14 lld-14 llvm-14

.PHONY: all deps build build-with-deps demo check test test-sanitized windows-build windows clean relink-kit

all: build

deps:
	@scripts/ensure-packages.sh $(PACKAGES)

define build_release
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
endef

build:
	$(build_release)

# The same build once the packages are there, for the targets that need
# them (the tests, the package, the demo).
build-with-deps: deps
	$(build_release)

demo: build-with-deps
	@scripts/demo.sh $(BUILD)/velmora

# --no-tests=error: a build without its tests must not pass as tested.
test: build-with-deps
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error

test-sanitized: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error

# The 64-bit Windows DLL, cross-built with MinGW-w64, and the zip a Windows
# developer downloads ($(WIN_BUILD)/velmora-VERSION-windows-x64.zip: DLL,
# command, headers, velmora.lib for MSVC, licence files); its export and
# import tables are checked, the test hosts run it under Wine, one linked
# by lld-link against the zip's velmora.lib.
windows-build: deps
	@scripts/ensure-packages.sh $(WIN_PACKAGES)
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows: windows-build
	tests/windows/check-exports.sh $(WIN_BUILD)/velmora.dll include/velmora.h
	tests/windows/check-imports.sh $(WIN_BUILD)/velmora.dll
	tests/windows/check-imports.sh $(WIN_BUILD)/velmora.exe velmora.dll
	tests/windows/run-host.sh $(WIN_BUILD)
	tests/windows/run-msvc-host.sh $(WIN_BUILD)

check: test test-sanitized test-sanitized-clang windows test-tsan fuzz-short wasm-test python-dask-test

# Every package any stage of `make check` needs, looked for at once before
# the first stage starts: as root one apt-get installs them all; otherwise
# the one line to run is printed and nothing is built.  (Each stage still
# checks its own, for the targets run alone.)
.PHONY: check-deps
check-deps:
	@scripts/ensure-packages.sh $(CHECK_PACKAGES)
ifneq ($(filter check,$(MAKECMDGOALS)),)
deps wasm-deps build: | check-deps
endif

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD)

# ---- benchmarks and the comparison with the timing anchors ----------------
# `make bench`: per-stage benchmarks and the linearity summary;
# `make compare`: whole-process and in-process figures next to the anchors.
# ROUNDS=N runs that whole comparison N times, one run after another, and
# reports the median of the N runs with their lowest and highest (default
# once, as a single run); COMPARE_ROUNDS is the interleaved rounds within
# each run and COMPARE_REPEAT the conversions per in-process run.
# BENCH_HUGE_MB scales the 100 MB shaped inputs down for a quick run.
# `make compare-mutants MUTANTS_OLD=PATH`: converts MUTANTS_COUNT mutated
# inputs per direction (JSON ones in every format) with the old command at
# PATH and with $(BENCH_BUILD)/velmora, and fails on any byte, exit status
# or message that differs; MUTANTS_BATCH inputs are on disk at a time.
BENCH_BUILD    ?= build-bench
BENCH_CORPUS   ?= $(CURDIR)/../shared/corpus
BENCH_INPUTS   ?= $(BENCH_BUILD)/bench/inputs
BENCH_HUGE_MB  ?= 100
BENCH_FILTER   ?= .
ROUNDS         ?= 1
COMPARE_ROUNDS ?= 5
COMPARE_REPEAT ?= 5
MUTANTS_COUNT  ?= 100000
MUTANTS_BATCH  ?= 10000
BENCH_PACKAGES := $(PACKAGES) libbenchmark-dev python3

STEADY_ROUNDS  ?= 20
STEADY_GAP     ?= 0
STEADY_FLAGS   ?=

.PHONY: bench-build bench compare compare-mutants steadiness

# The Release build with the benchmarks, configured (both recipes below).
define bench_configure
@scripts/ensure-packages.sh $(BENCH_PACKAGES)
cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON -DVELMORA_BUILD_TESTS=OFF \
  -DVELMORA_BENCH_CORPUS=$(BENCH_CORPUS) -DVELMORA_BENCH_INPUT_DIR=$(abspath $(BENCH_INPUTS))
endef

bench-build:
	$(bench_configure)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target velmora_cli velmora_time velmora_bench velmora_bench_inputs velmora_measure velmora_fresh_pages

bench: bench-build
	$(BENCH_BUILD)/bench/velmora-bench-inputs --huge-mb $(BENCH_HUGE_MB) $(BENCH_CORPUS) $(BENCH_INPUTS)
	$(BENCH_BUILD)/bench/velmora-bench --benchmark_filter='$(BENCH_FILTER)' \
	  --benchmark_out=$(BENCH_BUILD)/bench.json --benchmark_out_format=json
	python3 bench/linearity.py $(BENCH_BUILD)/bench.json | tee $(BENCH_BUILD)/linearity.md

compare: bench-build
	$(BENCH_BUILD)/bench/velmora-bench-inputs --set big $(BENCH_CORPUS) $(BENCH_INPUTS)
	python3 bench/compare.py --build $(BENCH_BUILD) --inputs $(BENCH_INPUTS) --corpus $(BENCH_CORPUS) \
	  --runs $(or $(ROUNDS),1) --rounds $(COMPARE_ROUNDS) --repeat $(COMPARE_REPEAT) \
	  --table $(BENCH_BUILD)/compare.md --svg docs/performance.svg

# `make steadiness`: STEADY_ROUNDS interleaved whole-process runs of the
# command and every anchor of its direction on each big input (STEADY_GAP
# seconds of sleep before each; STEADY_FLAGS=--new-output for outputs that
# do not exist yet), slowest run against the medians.
steadiness: bench-build
	$(BENCH_BUILD)/bench/velmora-bench-inputs --set big $(BENCH_CORPUS) $(BENCH_INPUTS)
	python3 bench/steadiness.py --build $(BENCH_BUILD) --inputs $(BENCH_INPUTS) --rounds $(STEADY_ROUNDS) --gap $(STEADY_GAP) $(STEADY_FLAGS)

compare-mutants:
	@if [ -z "$(MUTANTS_OLD)" ]; then \
	  echo "compare-mutants: give the old command, e.g. make compare-mutants MUTANTS_OLD=../old/build/velmora" >&2; \
	  exit 2; fi
	@if [ ! -x "$(MUTANTS_OLD)" ]; then echo "compare-mutants: $(MUTANTS_OLD) is not an executable" >&2; exit 2; fi
	$(bench_configure)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target velmora_cli velmora_xml_mutants velmora_json_mutants
	bench/compare_mutants.sh xml $(BENCH_BUILD)/bench/velmora-xml-mutants $(MUTANTS_OLD) $(BENCH_BUILD)/velmora \
	  $(BENCH_CORPUS)/xml $(MUTANTS_COUNT) $(MUTANTS_BATCH)
	bench/compare_mutants.sh json $(BENCH_BUILD)/bench/velmora-json-mutants $(MUTANTS_OLD) $(BENCH_BUILD)/velmora \
	  $(BENCH_CORPUS)/json $(MUTANTS_COUNT) $(MUTANTS_BATCH)

# ---- robustness: ThreadSanitizer, fuzzing, valgrind, the 3 GiB file -------
# `make check` runs the unit tests under ThreadSanitizer and the seven fuzz
# targets side by side for FUZZ_SHORT_SECONDS each; `make fuzz` runs each
# for FUZZ_SECONDS (crash inputs in $(FUZZ_BUILD)/crashes, logs in
# $(FUZZ_BUILD)/logs).  FUZZ_WORKERS=N gives each target N libFuzzer worker
# processes and runs the targets one after another instead, for long
# campaigns.  fuzz/run.sh also reads FUZZ_MAX_LEN (byte-level inputs,
# default 1 MiB + 4 KiB), FUZZ_SHAPE_MAX_LEN (shape programs, 4096) and
# FUZZ_SHAPE_MAX_MB (largest described document, 64) from the environment.
# `make valgrind` and `make bigtest` are asked for separately.
TSAN_BUILD         ?= build-tsan
FUZZ_BUILD         ?= build-fuzz
FUZZ_SECONDS       ?= 60
FUZZ_SHORT_SECONDS ?= 20
FUZZ_WORKERS       ?= 1
FUZZ_PACKAGES      := clang-14 libclang-rt-14-dev libxml2-dev
# Under ThreadSanitizer the single-threaded deep-nesting and 10 MB tests only
# repeat what the other builds check, at ten times the cost (40 s of the
# suite's 64 s); the threads are the point here.  So do the capacity tests
# (43 s more), and the 4 GiB text-length view would take 47 s and touch
# 20 GB of shadow memory.
TSAN_SKIP          ?= JsonDeep.*:XmlWriterDeep.*:XmlMapperDeep.*:*TenMegabytes*:Capacity*:RegionAllocator.*:JsonTextRelease.*

.PHONY: test-tsan test-sanitized-clang fuzz-build fuzz fuzz-short valgrind bigtest

# The address and undefined-behaviour sanitizers once more with Clang,
# whose runtime is linked differently (the shared library must link) and
# whose checks go further (loads of enumerations, arithmetic on null
# pointers): the library, the unit tests and the library loaded into a C
# host.  The command's scripts run in the GCC build only.
CLANG_ASAN_BUILD   ?= build-clang-asan
CLANG_PACKAGES     := clang-14 libclang-rt-14-dev
test-sanitized-clang: deps
	@scripts/ensure-packages.sh $(CLANG_PACKAGES)
	cmake -S . -B $(CLANG_ASAN_BUILD) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON
	cmake --build $(CLANG_ASAN_BUILD) -j $(JOBS) --target velmora velmora_tests velmora_example_dlopen
	ctest --test-dir $(CLANG_ASAN_BUILD) --output-on-failure --no-tests=error -R '^(unit|example_dlopen|exports)$$'

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target velmora_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_BUILD)/tests/velmora_tests --gtest_filter='-$(TSAN_SKIP)'

fuzz-build: deps
	@scripts/ensure-packages.sh $(FUZZ_PACKAGES)
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	FUZZ_WORKERS=$(FUZZ_WORKERS) fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-short: fuzz-build
	FUZZ_WORKERS=1 fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SHORT_SECONDS)

# Memcheck over the end-to-end tests (the file frame, the case table, the
# hostile inputs and faults) and the large shapes that cross every capacity,
# of the plain build.  The 4 GiB text-length view is left out: memcheck
# would scan every byte of it, and so is the text buffer's overflow guard,
# whose requests of nearly SIZE_MAX bytes memcheck reports as fishy.
# Memcheck is told to leave the test binary's own array new and delete in
# place (they watch the node pool's blocks) and to track the allocations
# they make in turn.  The sixteen-byte loads read only padding, inside the
# blocks and written: nothing is suppressed.
VALGRIND_TESTS ?= JsonFile.*:XmlFile.*:ConversionCases*:ConversionTable.*:Hostile*:Concurrency.*:Capacity*:RegionAllocator.*:XmlDirectWriter.*:XmlErrorPosition.*:JsonReport.*:JsonCarriageReturn.*:JsonByteOrderMark.*:SameFile.*:-CapacityXmlText.LongestTextAndName:CapacityIoTextBuffer.PaddingBeyondTheLargestSizeIsRefused
valgrind: build-with-deps
	@scripts/ensure-packages.sh valgrind
	valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
	  --show-leak-kinds=definite,indirect,possible --soname-synonyms=somalloc=nouserintercepts \
	  $(BUILD)/tests/velmora_tests --gtest_filter='$(VALGRIND_TESTS)'

bigtest: build-with-deps
	@scripts/ensure-packages.sh time
	/usr/bin/time -v $(BUILD)/tests/velmora_bigtest

# `make roundtrip`: the round-trip property of `make test` (json2xml then
# jsonx2json, every dialect and number mode) over ROUNDTRIP_DOCUMENTS
# generated documents from seed ROUNDTRIP_SEED, besides the suite, the
# corpus and the permissive forms.
ROUNDTRIP_DOCUMENTS ?= 50000
ROUNDTRIP_SEED      ?= 1
.PHONY: roundtrip
roundtrip: build-with-deps
	PYTHONDONTWRITEBYTECODE=1 python3 tests/roundtrip/run_roundtrip.py --library $(BUILD)/libvelmora.so.1 \
	  --command $(BUILD)/velmora --python python --corpus $(BENCH_CORPUS) \
	  --generated $(ROUNDTRIP_DOCUMENTS) --seed $(ROUNDTRIP_SEED) --every-file 200

# `make fault-table`: every file call of a conversion failed in turn, for
# every output kind (tests/faults/fault_table.py; FAULT_TABLE_ARGS adds
# options, e.g. --kinds link --forms ex).
FAULT_TABLE_ARGS ?=
.PHONY: fault-table
fault-table: build-with-deps
	python3 tests/faults/fault_table.py --command $(BUILD)/tests/faults/velmora-dynamic \
	  --host $(BUILD)/tests/faults/velmora-fault-host --shim $(BUILD)/tests/faults/velmora-fault-shim.so \
	  --library $(BUILD)/libvelmora.so --python-package python $(FAULT_TABLE_ARGS)

# `make stress`: the larger forms of two tests that `make test` runs small
# (tests/faults/): interruptions at random times - STRESS_ROUNDS batch
# rounds of STRESS_FILES files at -j 1 and -j 64, and STRESS_BIG_ROUNDS
# rounds of a STRESS_BIG_MB MB file in both directions through the command,
# the library's cancel flag, the export and Python; STRESS_SEED=N repeats
# a run - and the fault table with every signal at every call.
STRESS_ROUNDS     ?= 40
STRESS_FILES      ?= 5000
STRESS_BIG_MB     ?= 300
STRESS_BIG_ROUNDS ?= 10
STRESS_SEED       ?=
.PHONY: stress
stress: build-with-deps
	VELMORA_STRESS_SEED=$(STRESS_SEED) python3 tests/faults/stress.py --command $(BUILD)/velmora \
	  --host $(BUILD)/tests/faults/velmora-fault-host --library $(BUILD)/libvelmora.so --python-package python \
	  --rounds $(STRESS_ROUNDS) --files $(STRESS_FILES) --big-mb $(STRESS_BIG_MB) --big-rounds $(STRESS_BIG_ROUNDS) \
	  --both-directions
	python3 tests/faults/fault_table.py --command $(BUILD)/tests/faults/velmora-dynamic \
	  --host $(BUILD)/tests/faults/velmora-fault-host --shim $(BUILD)/tests/faults/velmora-fault-shim.so \
	  --library $(BUILD)/libvelmora.so --python-package python --signals all

.PHONY: clean-robustness
clean: clean-robustness
clean-robustness:
	rm -rf $(TSAN_BUILD) $(FUZZ_BUILD) $(CLANG_ASAN_BUILD)

# ---- install and the Debian package ---------------------------------------
# `make package` writes $(BUILD)/velmora_VERSION_ARCH.deb; `make install`
# installs into PREFIX (default /usr/local).  The install, package and
# Python tests of `make test` need the same tools.
PACKAGES += python3 dpkg-dev file lintian
PREFIX   ?=

.PHONY: package install
package: build-with-deps
	cd $(BUILD) && cpack -G DEB

# What lets a user relink the statically linked command (THIRD-PARTY-NOTICES):
# its object files, the converters' archive and relink.sh, in $(BUILD)/relink-kit.
relink-kit: build
	cmake --install $(BUILD) --component command --prefix $(BUILD)/relink-kit
	@echo "relink kit: $(BUILD)/relink-kit/lib/velmora/relink (sh relink.sh OUTPUT)"

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# ---- WebAssembly: the npm package, its tests, the try-it page -------------
# `make wasm`: the in-memory API built with Emscripten (wasm/CMakeLists.txt)
# into $(WASM_BUILD)/velmora (the package folder), its tarball
# $(WASM_BUILD)/velmora-VERSION.tgz and the page staged with the package in
# $(WASM_BUILD)/web.  `make wasm-test`: the package installed from the
# tarball and tested with `node --test` against the native library's
# in-memory API, and the page in headless Chromium (screenshot
# $(WASM_BUILD)/try-it.png).  `make wasm-bench`: the Node speed table.
# Debian's emscripten runs its JavaScript tools with Debian's node-acorn,
# found through NODE_PATH.
WASM_BUILD        ?= build-wasm
WASM_SOURCE_ROOT  ?= $(CURDIR)
WASM_PACKAGES     := emscripten node-acorn rapidjson-dev cmake make nodejs
WASM_TEST_PACKAGES := chromium
WASM_ENV          := NODE_PATH=/usr/share/nodejs
WASM_BENCH_ROUNDS ?= 5

.PHONY: wasm-deps wasm wasm-native wasm-devtools wasm-test wasm-bench clean-wasm

# npm comes with Node.js from some sources and as its own package from
# Debian; it is installed only where it is missing.
wasm-deps:
	@scripts/ensure-packages.sh $(WASM_PACKAGES)
	@command -v npm >/dev/null 2>&1 || scripts/ensure-packages.sh npm

wasm: wasm-deps
	$(WASM_ENV) emcmake cmake -S wasm -B $(WASM_BUILD)/cmake -DCMAKE_BUILD_TYPE=Release \
	  -DVELMORA_SOURCE_ROOT=$(abspath $(WASM_SOURCE_ROOT))
	$(WASM_ENV) cmake --build $(WASM_BUILD)/cmake -j $(JOBS)
	node wasm/assemble.mjs $(WASM_BUILD)/cmake $(WASM_BUILD)/velmora
	rm -f $(WASM_BUILD)/velmora-*.tgz
	cd $(WASM_BUILD) && npm pack --silent ./velmora
	rm -rf $(WASM_BUILD)/web && cp -r web $(WASM_BUILD)/web && cp -r $(WASM_BUILD)/velmora $(WASM_BUILD)/web/velmora

# The native library and the helpers that speak its in-memory API.
wasm-native: deps
	cmake -S . -B $(WASM_BUILD)/native -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF
	cmake --build $(WASM_BUILD)/native -j $(JOBS) --target velmora
	cc -O2 -std=c11 -D_DEFAULT_SOURCE -Wall -Wextra -Iinclude -I$(WASM_BUILD)/native/include tests/wasm/native_memory.c \
	  -L$(WASM_BUILD)/native -lvelmora -Wl,-rpath,$(abspath $(WASM_BUILD)/native) -o $(WASM_BUILD)/native/velmora-native-memory
	c++ -O2 -std=c++17 -Wall -Wextra -Iinclude -I$(WASM_BUILD)/native/include bench/velmora_time.cpp \
	  -L$(WASM_BUILD)/native -lvelmora -Wl,-rpath,$(abspath $(WASM_BUILD)/native) -o $(WASM_BUILD)/native/velmora-time

# npm tools as a lock file gives them: $(1) holds package.json and
# package-lock.json, $(2) the folder they are installed into (again only
# when the lock changed).
define npm_tools
@mkdir -p $(2)
@if ! cmp -s $(1)/package-lock.json $(2)/package-lock.json || [ ! -d $(2)/node_modules ]; then \
  cp $(1)/package.json $(1)/package-lock.json $(2)/ && cd $(2) && npm ci --no-audit --no-fund --silent; fi
endef

# The test tools from npm, as locked in tests/wasm/package-lock.json.
wasm-devtools: wasm-deps
	$(call npm_tools,tests/wasm,$(WASM_BUILD)/devtools)

wasm-test: wasm wasm-native wasm-devtools
	@scripts/ensure-packages.sh $(WASM_TEST_PACKAGES)
	tests/wasm/run.sh $(WASM_BUILD)
	python3 tests/doc_examples.py --source . --wasm $(WASM_BUILD)

wasm-bench: wasm wasm-native
	c++ -O2 -std=c++17 bench/make_inputs.cpp -o $(WASM_BUILD)/native/velmora-bench-inputs
	$(WASM_BUILD)/native/velmora-bench-inputs --set big $(BENCH_CORPUS) $(WASM_BUILD)/bench-inputs
	node bench/node/speed.mjs --package $(WASM_BUILD)/velmora --native $(WASM_BUILD)/native/velmora-time \
	  --corpus $(BENCH_CORPUS) --inputs $(WASM_BUILD)/bench-inputs \
	  --rounds $(WASM_BENCH_ROUNDS) --table $(WASM_BUILD)/node-speed.md

clean: clean-wasm
clean-wasm:
	rm -rf $(WASM_BUILD)

# ---- the Python wheel and the Dask batch ----------------------------------
# `make wheel`: the velmora package with libvelmora.so.1 and the velmora
# command (bin/velmora, which `python -m velmora` runs) inside it, as a
# platform wheel in $(BUILD)/dist/, built by Debian's setuptools without
# build isolation from a copy of python/ (so that the build's files stay
# in $(BUILD)).  /usr/bin/python3 throughout: it is the interpreter that
# sees Debian's packages.  `make python-dask-test`: velmora.dask against
# the command on generated trees (local, killed and separately started
# workers), its bag helpers, and the wheel installed in a virtual
# environment.
SYSTEM_PYTHON   ?= /usr/bin/python3
WHEEL_PACKAGES  := python3-setuptools python3-wheel python3-pip python3-venv
DASK_PACKAGES   := python3-distributed mypy
WHEEL_STAGE     := $(BUILD)/wheel-src

.PHONY: wheel python-dask-test

# What check-deps looks for: npm comes with Node.js from some sources, so
# it is asked for only where it is missing.
CHECK_PACKAGES = $(strip $(sort $(PACKAGES) $(WIN_PACKAGES) $(CLANG_PACKAGES) $(FUZZ_PACKAGES) $(WASM_PACKAGES) \
  $(WASM_TEST_PACKAGES) $(WHEEL_PACKAGES) $(DASK_PACKAGES)) $(if $(shell command -v npm),,npm))

wheel: build
	@scripts/ensure-packages.sh $(WHEEL_PACKAGES)
	rm -rf $(WHEEL_STAGE) $(BUILD)/dist && mkdir -p $(WHEEL_STAGE) $(BUILD)/dist
	cp python/pyproject.toml python/setup.py $(WHEEL_STAGE)/
	cd python && find velmora \( -name '*.py' -o -name py.typed \) -exec cp --parents {} $(abspath $(WHEEL_STAGE)) \;
	VELMORA_SOURCE_DIR=$(CURDIR) VELMORA_WHEEL_LIBRARY=$(abspath $(BUILD))/libvelmora.so.1 \
	  VELMORA_WHEEL_COMMAND=$(abspath $(BUILD))/velmora \
	  $(SYSTEM_PYTHON) -m pip wheel --no-build-isolation --no-deps --no-index --disable-pip-version-check -q \
	  -w $(BUILD)/dist $(WHEEL_STAGE)
	@ls $(BUILD)/dist/velmora-*.whl

python-dask-test: wheel
	@scripts/ensure-packages.sh $(DASK_PACKAGES)
	tests/dask/run.sh $(SYSTEM_PYTHON) $(CURDIR) $(BUILD)
