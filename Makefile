# The two commands that matter: `make run` and `make test`. Both install what
# is missing and configure first; `make run` builds only the program and what
# it links, `make test` everything.

SHELL := /bin/bash
.DEFAULT_GOAL := test

BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
WERROR ?= ON
JOBS ?= $(shell nproc)

comma := ,
ifeq ($(strip $(SANITIZE)),)
BUILD_DIR ?= build
else
BUILD_DIR ?= build-san-$(subst $(comma),-,$(SANITIZE))
endif

# ccache: paths below the repository are hashed relative to it, so a fresh
# clone in another folder reuses the cache of an earlier one.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVELMORA_WERROR=$(WERROR) \
              -DVELMORA_SANITIZE=$(SANITIZE)

.PHONY: setup setup-bench configure build test run bench format fuzz clean

setup:
	@bash scripts/setup.sh

setup-bench:
	@bash scripts/setup-bench.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) $(EXTRA_CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600

run: configure
	@cmake --build $(BUILD_DIR) --target velmora -j $(JOBS)
	@$(BUILD_DIR)/velmora $(ARGS)

# Peers that only the benchmarks run (Pd) come from scripts/setup-bench.sh.
bench: BUILD_DIR = build-bench
bench: BUILD_TYPE = Release
bench: WERROR = OFF
bench: EXTRA_CMAKE_FLAGS = -DVELMORA_BUILD_BENCH=ON -DVELMORA_BUILD_TESTS=OFF
bench: setup-bench build
	@set -e; for b in $$(find $(BUILD_DIR)/bench -type f -executable -name '*_bench' | sort); do \
	  echo "== $$b"; $$b --benchmark_counters_tabular=true; done

# Builds the libFuzzer targets with clang in build-fuzz and runs each on a copy
# of its seed corpus; any finding fails the target. FUZZ_SECONDS is the budget
# of the whole pass, shared evenly among the targets.
FUZZ_SECONDS ?= 90
FUZZ_TARGETS := xml_parser_fuzz:xml patch_xml_fuzz:patch soundfile_header_fuzz:soundfile musicaltime_parsers_fuzz:musicaltime \
                osc_sync_packet_fuzz:oscsync document_load_fuzz:document legacy_document_fuzz:legacy \
                bank_file_fuzz:bank
FUZZ_SECONDS_EACH = $(shell echo $$(( ($(FUZZ_SECONDS)) / $(words $(FUZZ_TARGETS)) > 0 ? ($(FUZZ_SECONDS)) / $(words $(FUZZ_TARGETS)) : 1 )))
fuzz: setup
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELMORA_WERROR=$(WERROR) -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF >/dev/null
	@cmake --build build-fuzz --target $(foreach t,$(FUZZ_TARGETS),$(word 1,$(subst :, ,$(t)))) -j $(JOBS)
	@set -e; mkdir -p build-fuzz/findings; for t in $(FUZZ_TARGETS); do \
	  target=$${t%%:*}; corpus=$${t##*:}; \
	  rm -rf build-fuzz/corpus/$$corpus && mkdir -p build-fuzz/corpus/$$corpus && \
	  cp fuzz/corpus/$$corpus/* build-fuzz/corpus/$$corpus/; \
	  build-fuzz/fuzz/$$target -max_total_time=$(FUZZ_SECONDS_EACH) -timeout=10 -dict=fuzz/$$corpus.dict \
	    -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus/$$corpus; \
	done

format:
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	@rm -rf build build-san-* build-bench build-fuzz
