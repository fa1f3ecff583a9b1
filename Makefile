# make       build everything in build/ (ecgsim: build/app/, ecg-tool: build/tools/ecg-tool/)
# make run   install what is missing, build, start the simulator in build/run/
# make test  install what is missing, build with warnings as errors, run every test
# make install [PREFIX=/usr/local] [DESTDIR=...]  install the programs, samples, manual pages, menu entry
# make deb    the Debian package, in build/package/
BUILD ?= build
JOBS ?= $(shell nproc)
RUN_DIR := $(BUILD)/run
# The working record file of a fresh run folder: the PTB record has all four leads.
DEFAULT_SAMPLE ?= samples/ptb_mi.dat

# Further test stages run after the unit tests, in this order; each is a
# target of its own that can also be run alone.
TEST_STAGES :=

.DEFAULT_GOAL := build

.PHONY: run test build build-run setup setup-run samples bench clean install deb test-package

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
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE '^web$$'  # web: its own stage
	@for stage in $(TEST_STAGES); do $(MAKE) --no-print-directory $$stage || exit 1; done

PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

deb: build
	cd $(BUILD) && cpack --config CPackConfig.cmake

# The install layout, the package (lintian, unpacked and run).
test-package: build
	scripts/package_test.sh $(BUILD)
TEST_STAGES += test-package

# The transform workers and what drives them under ThreadSanitizer: only the
# dsp and sim tests, no SDL, no tools. Any report fails the stage.
TSAN_BUILD ?= build-tsan
test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON \
	  -DECG_WITH_TESTS=ON -DECG_WITH_TOOLS=OFF -DECG_WITH_BENCH=OFF -DECG_WITH_SDL2=OFF \
	  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_dsp test_sim
	cd $(TSAN_BUILD) && for t in dsp sim; do \
	  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" ./tests/test_$$t || exit 1; \
	done
TEST_STAGES += test-tsan
.PHONY: test-tsan

samples: build
	scripts/make_samples.sh $(BUILD)/tools/ecg-tool/ecg-tool

bench: build
	$(BUILD)/bench/ecg_bench

# The web edition: a folder of static files, $(WEB_SITE), that any static
# web server can host (not file://: the page loads its .wasm and data file).
WEB_BUILD ?= build-web
WEB_SITE := $(WEB_BUILD)/site
WEB_PORT ?= 8640
.PHONY: web web-serve test-web

web: setup
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DECG_WERROR=ON \
	  -DECG_DEFAULT_SAMPLE=$(notdir $(DEFAULT_SAMPLE))
	@# Debian keeps the JS optimizer's parser (node-acorn) in /usr/share/nodejs.
	NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH} cmake --build $(WEB_BUILD) -j $(JOBS)

web-serve: web
	scripts/serve_web.py $(WEB_SITE) $(WEB_PORT)

# The page in headless Chromium: the CTest label web of the native build.
test-web: build web
	ctest --test-dir $(BUILD) --output-on-failure -L '^web$$'
TEST_STAGES += test-web

clean:
	rm -rf $(BUILD) $(WEB_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)

# The whole project built with AddressSanitizer and UndefinedBehaviorSanitizer
# in its own folder, the whole suite run there (window tests included); any
# report fails the stage. Leaks of system libraries: tests/sanitizers/lsan.supp.
ASAN_BUILD ?= build-asan
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# GCC 12 sees uninitialized members inside std::regex and std::function
# once the sanitizers instrument them; the plain build keeps the warning.
ASAN_QUIET := -Wno-maybe-uninitialized
.PHONY: test-asan
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON \
	  -DECG_WITH_TESTS=ON -DECG_WITH_TOOLS=ON -DECG_WITH_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE) $(ASAN_QUIET)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	scripts/test_sanitized.sh $(ASAN_BUILD) $(JOBS)
TEST_STAGES += test-asan

# libFuzzer targets (tests/fuzz/), built with clang, ASan and UBSan against
# the project's own libraries in their own folder. `make fuzz` runs each for
# FUZZ_SECONDS; `make test` runs each for a few seconds.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 4
FUZZ_SANITIZE := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
.PHONY: fuzz-build fuzz test-fuzz
fuzz-build: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON \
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
