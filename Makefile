# make run   install what is missing, build, start the simulator in build/run/
# make test  install what is missing, build with warnings as errors, run every test
BUILD ?= build
JOBS ?= $(shell nproc)
RUN_DIR := $(BUILD)/run
# The working record file of a fresh run folder: the PTB record has all four leads.
DEFAULT_SAMPLE ?= samples/ptb_mi.dat

# Further test stages run after the unit tests, in this order; each is a
# target of its own that can also be run alone.
TEST_STAGES :=

.PHONY: run test build build-run setup setup-run samples bench clean

setup:
	@scripts/setup.sh test

setup-run:
	@scripts/setup.sh run

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON \
	  -DECG_WITH_TESTS=ON -DECG_WITH_TOOLS=ON -DECG_WITH_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

# Only the window program: what `make run` needs and nothing more.
build-run: setup-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON \
	  -DECG_WITH_TESTS=OFF -DECG_WITH_TOOLS=OFF -DECG_WITH_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target ecgsim

run: build-run
	@mkdir -p $(RUN_DIR)
	@if [ ! -e $(RUN_DIR)/.seeded ]; then \
	  cp samples/*.dat $(RUN_DIR)/ 2>/dev/null || true; \
	  first=$(DEFAULT_SAMPLE); [ -e "$$first" ] || first=$$(ls samples/*.dat 2>/dev/null | head -n 1); \
	  if [ -n "$$first" ] && [ ! -e $(RUN_DIR)/default.dat ]; then cp "$$first" $(RUN_DIR)/default.dat; fi; \
	  touch $(RUN_DIR)/.seeded; \
	fi
	cd $(RUN_DIR) && $(abspath $(BUILD))/app/ecgsim || [ $$? -eq 255 ]

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@for stage in $(TEST_STAGES); do $(MAKE) --no-print-directory $$stage || exit 1; done

samples: build
	scripts/make_samples.sh $(BUILD)/tools/ecg-tool/ecg-tool

bench: build
	$(BUILD)/bench/ecg_bench

clean:
	rm -rf $(BUILD)

# The whole project built with AddressSanitizer and UndefinedBehaviorSanitizer
# in its own folder, the whole suite run there (window tests included); any
# report fails the stage. Leaks of system libraries: tests/sanitizers/lsan.supp.
ASAN_BUILD ?= build-asan
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
.PHONY: test-asan
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON \
	  -DECG_WITH_TESTS=ON -DECG_WITH_TOOLS=ON -DECG_WITH_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	scripts/test_sanitized.sh $(ASAN_BUILD) $(JOBS)
TEST_STAGES += test-asan

# libFuzzer targets (tests/fuzz/), built with clang, ASan and UBSan against
# the project's own libraries in their own folder. `make fuzz` runs each for
# FUZZ_SECONDS; `make test` runs each for a few seconds. Warnings are gcc's
# job (the main build); clang's extra ones do not stop the fuzz build.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 4
FUZZ_SANITIZE := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
.PHONY: fuzz-build fuzz test-fuzz
fuzz-build: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=OFF \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DECG_FUZZ=ON \
	  -DECG_WITH_TESTS=OFF -DECG_WITH_SDL2=OFF -DECG_WITH_BENCH=OFF -DECG_WITH_TOOLS=ON \
	  -DCMAKE_C_FLAGS="$(FUZZ_SANITIZE)" -DCMAKE_CXX_FLAGS="$(FUZZ_SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

test-fuzz: fuzz-build
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(JOBS)
TEST_STAGES += test-fuzz
