# Entry points of the project; see README.md.
BUILD       ?= build
CLANG_BUILD ?= build-clang
SAN_BUILD   ?= build-sanitize
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
# Seconds each fuzz target runs with `make fuzz`; 0 only builds them.
FUZZ_SECONDS ?= 0
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
# WERROR=ON turns every compiler warning into an error (continuous
# integration does this).
WERROR      ?= OFF
# Where make install puts bin/, lib/, include/ (and lib/cmake, lib/pkgconfig).
PREFIX      ?= /usr/local

.PHONY: all deps configure build install check check-clang check-sanitize check-cluster bench bench-e2e bench-python fuzz demo clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBANDTOOLS_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The programs, the static libraries, their public headers, the CMake
# package (find_package(bandtools)) and the pkg-config files under PREFIX.
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Installs what is missing, builds and runs every test, the include-wall
# check among them.
check: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# A series through a real Slurm: a one-node cluster of this machine
# (Debian's slurmctld, slurmd, munge, run as root from a scratch directory),
# scripts/slurm-series.sbatch in three parts, the parts gathered with rylcat
# and compared with one run. Skipped with a message only where the packages
# cannot be installed.
check-cluster: build
	@scripts/check-cluster $(BUILD)

# The whole test suite built with clang++ instead of g++.
check-clang: deps
	@CXX=clang++ cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Release -DBANDTOOLS_WERROR=$(WERROR) >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)
	@ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

# The whole test suite again with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run.
check-sanitize: deps
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANDTOOLS_SANITIZE=ON -DBANDTOOLS_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# Builds the benchmarks (optimised, without tests) and runs them.
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DBANDTOOLS_BENCH=ON -DBANDTOOLS_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target rylpack_bench vilopack_bench conv_bench
	@$(BENCH_BUILD)/bench/rylpack_bench
	@$(BENCH_BUILD)/bench/vilopack_bench
	@$(BENCH_BUILD)/bench/conv_bench

# Builds the libFuzzer targets of fuzz/ with clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer in $(FUZZ_BUILD); with FUZZ_SECONDS=N also runs
# each for N seconds on its corpus, one after the other (fuzz/run).
fuzz: deps
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANDTOOLS_FUZZ=ON \
	  -DBANDTOOLS_TESTS=OFF -DBANDTOOLS_WERROR=$(WERROR) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@if [ "$(FUZZ_SECONDS)" -gt 0 ]; then fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS); fi

# bandplus over a long series (100 images of 2048 x 2048 floats, about
# 3.5 GB written into the build tree, removed again) against reading and
# writing the same bytes; not part of make check.
bench-e2e: build
	@scripts/install-deps --bench
	@scripts/bench-e2e $(BUILD)

# Reading speed of the Python module: one 2048 x 2048 float image against
# the library's own read in C++, and 100 of them against a plain numpy
# reader (1.6 GB written into the build tree, removed again); not part of
# make check.
bench-python: build
	@/usr/bin/python3 bench/bandtools_read.py $(BUILD)

# Writes a small series (input 1: five 64 x 48 images with a dummy corner
# and geometry keys; input 2: one image), runs bandplus over it with all
# sixteen positional words and a band of rows, and lists what it wrote.
# The output is image-protected, so the old one is removed first.
DEMO := $(BUILD)/demo
demo: build
	@rm -rf $(DEMO) && mkdir -p $(DEMO)
	@$(BUILD)/src/band_series $(DEMO) 5 64 48
	@cd $(DEMO) && ../src/bandplus -row1 10 -row2 20 input1.ryl input2.ryl output.ryl \
	  1 5 1 1 -1 = = 1 0 1 0 1 0
	@echo "Output: $(abspath $(DEMO))/output.ryl"
	@$(BUILD)/src/band_series --list $(DEMO)/output.ryl
	@echo "Image 1 at (32, 24) is input 1 there plus the mean of column 32 of input 2 over"
	@echo "the band -row1 10 -row2 20 (image coordinates: rows 10 to 19, each spans k to k+1):"
	@$(BUILD)/src/band_series --list $(DEMO)/input1.ryl 32 24 | head -1
	@for row in 10 19; do $(BUILD)/src/band_series --list $(DEMO)/input2.ryl 32 $$row; done

clean:
	rm -rf $(BUILD) $(CLANG_BUILD) $(SAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
