# Thin wrapper over CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all test test-sanitize demo clean bench install

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DKVFIX_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize

# Speed and memory of the rebuild against the limit and a peer; never part of test or CI.
# Settings: BENCH_SIZES, BENCH_RUNS, BENCH_SEED, BENCH_INDEX, BENCH_KEEP (bench/run_bench.sh).
bench:
	BUILD=$(BUILD) bash bench/run_bench.sh

# The program and its side files in $(DESTDIR)$(PREFIX)/lib/kvfix, the link bin/kvfix to it and
# the manual page in share/man/man1.
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
