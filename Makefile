# Thin wrapper over CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all test test-sanitize test-thread demo clean bench install fuzz fuzz-merge package test-package soak

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DKVFIX_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

# The key workers under ThreadSanitizer: the engine, driver and reliability tests, whose
# rebuilds insert keys on worker threads (KVTHREADS=4).
test-thread:
	cmake -S . -B $(BUILD)-thread -DCMAKE_BUILD_TYPE=Debug -DKVFIX_THREAD_SANITIZE=ON
	cmake --build $(BUILD)-thread -j $(JOBS) --target engine_tests driver_tests reliability_tests
	cd $(BUILD)-thread && KVTHREADS=4 TSAN_OPTIONS=halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) -L '^(engine|driver|reliability)$$'

# Sample data written afresh under $(BUILD)/demo, then kvfix started on it. Only what the demo
# needs is built: the program, its side files and the sample-data generator kvgen.
demo:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target kvfix kvfix_side_files kvgen
	sh tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-thread $(BUILD)-fuzz $(BUILD)-package

# Speed and memory of the rebuild against the limit and a peer; never part of test or CI.
# Settings: BENCH_SIZES, BENCH_RUNS, BENCH_SEED, BENCH_THREADS, BENCH_INDEX, BENCH_KEEP
# (bench/run_bench.sh).
bench:
	BUILD=$(BUILD) JOBS=$(JOBS) bash bench/run_bench.sh

# The program and its side files in $(DESTDIR)$(PREFIX)/lib/kvfix, the link bin/kvfix to it, the
# manual page in share/man/man1 and the bash completion in share/bash-completion/completions.
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package $(BUILD)-package/kvfix_VERSION_ARCH.deb (packaging/package.cmake), built in
# a tree of its own with all of Debian's hardening flags (dpkg-buildflags); only the program and
# its side files are compiled.
package:
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(BUILD)-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(BUILD)-package -j $(JOBS) --target kvfix kvfix_side_files
	cd $(BUILD)-package && cpack

# Builds the package, runs lintian on it, unpacks it into a scratch root and runs the program
# installed there (tests/package/package_test.sh).
test-package: package
	cmake --build $(BUILD)-package -j $(JOBS) --target kvgen
	bash tests/package/package_test.sh $(BUILD)-package

# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and runs a campaign of
# at most FUZZ_SECONDS on FUZZ_JOBS processes, each kept busy with the targets (FUZZ_TARGETS,
# default all) still short of FUZZ_RUNS executions (fuzz/run_fuzzers.sh says how);
# what they find lands in $(BUILD)-fuzz/findings. `make fuzz-merge` minimizes the inputs they kept
# into fuzz/corpus.
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 4
FUZZ_RUNS ?= 10000000
FUZZ_TARGETS ?=
fuzz:
	cmake -S fuzz -B $(BUILD)-fuzz -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_SECONDS=$(FUZZ_SECONDS) \
	    FUZZ_TARGETS="$(FUZZ_TARGETS)" sh fuzz/run_fuzzers.sh $(BUILD)-fuzz

fuzz-merge:
	sh fuzz/run_fuzzers.sh --merge $(BUILD)-fuzz

# The long soak (never part of test or CI): SOAK_REBUILDS batch rebuilds of randomly damaged
# files on SOAK_JOBS workers beside SOAK_TERMINAL_RUNS interactive runs in tmux with random
# keys, from SOAK_SEED, no run started after SOAK_SECONDS; each prints its figures.
SOAK_SEED ?= 1
SOAK_REBUILDS ?= 1000
SOAK_TERMINAL_RUNS ?= 100
SOAK_JOBS ?= 5
SOAK_SECONDS ?= 1800
soak: all
	cd $(BUILD) && export KVSOAK_SEED=$(SOAK_SEED) KVSOAK_SECONDS=$(SOAK_SECONDS); \
	KVSOAK_REBUILDS=$(SOAK_REBUILDS) KVSOAK_JOBS=$(SOAK_JOBS) \
	  tests/e2e_tests --gtest_filter='Soak.*' > soak-rebuilds.log 2>&1 & rebuilds=$$!; \
	KVSOAK_TERMINAL_RUNS=$(SOAK_TERMINAL_RUNS) \
	  tests/e2e_tests --gtest_filter='InteractiveSoak.*' > soak-terminal.log 2>&1; terminal=$$?; \
	wait $$rebuilds; rebuilt=$$?; \
	grep -h -e '^\[ figures' -e '^\[  FAILED' soak-rebuilds.log soak-terminal.log; \
	echo "soak: logs in $(BUILD)/soak-rebuilds.log and $(BUILD)/soak-terminal.log"; \
	test $$rebuilt -eq 0 && test $$terminal -eq 0
