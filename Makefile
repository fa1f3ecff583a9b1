# make        build everything in build/ (ecgsim: build/app/, ecg-tool: build/tools/ecg-tool/)
# make run    install what is missing, build, start the simulator in build/run/
# make check  build and run the plain suite: the inner loop
# make test   install what is missing, build with warnings as errors, run every stage
# make install [PREFIX=/usr/local] [DESTDIR=...]  install the programs, samples, manual pages, menu entry
# make uninstall [PREFIX=...] [DESTDIR=...]       remove them again
# make deb    the Debian package, in build-dist/package/
BUILD ?= build
JOBS ?= $(shell nproc)
RUN_DIR := $(BUILD)/run
# The working record file of a fresh run folder: the PTB record has all four leads.
DEFAULT_SAMPLE ?= samples/ptb_mi.dat

# What `make test` runs, in this order, each stage a target of its own and
# timed: the plain suite, the install layout and package, the threads under
# ThreadSanitizer, the page in Chromium, the whole suite under ASan and
# UBSan, the fuzz targets, the window program's idle CPU.
TEST_STAGES := check test-package test-tsan test-web test-asan test-fuzz test-idle

.DEFAULT_GOAL := build

.PHONY: run seed-run test check build build-run dist setup setup-run setup-dist setup-check samples bench clean \
  install uninstall deb test-package

setup:
	@scripts/setup.sh test

setup-run:
	@scripts/setup.sh run

setup-dist:
	@scripts/setup.sh dist

setup-check:
	@scripts/setup.sh check

# A new build folder gets Ninja where it is installed: after a change to
# one file it finds what to rebuild in a few milliseconds where the
# recursive makefiles take a second. A folder keeps the generator it has.
NINJA := $(shell command -v ninja 2>/dev/null)
generator = $(if $(NINJA),$(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja))

# CMake runs when the folder's options (or this Makefile) changed since
# it last ran there; the build tool runs it again by itself when a
# CMakeLists.txt changes. configure FOLDER, the name of the variable that
# holds the options (which quote with " only).
define configure
	@if [ "$$(cat $(1)/.make-options 2>/dev/null)" != '$(strip $($(2)))' ] || [ Makefile -nt $(1)/.make-options ] || \
	  [ ! -f $(1)/CMakeCache.txt ]; then \
	  echo 'cmake -S . -B $(1) $(call generator,$(1)) $(strip $($(2)))'; \
	  cmake -S . -B $(1) $(call generator,$(1)) $($(2)) && echo '$(strip $($(2)))' > $(1)/.make-options; \
	fi
endef

BUILD_OPTIONS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON \
  -DECG_WITH_TESTS=ON -DECG_WITH_TOOLS=ON -DECG_WITH_BENCH=ON
build: setup-check
	$(call configure,$(BUILD),BUILD_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS)

# Only the window program: what `make run` needs and nothing more.
RUN_OPTIONS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON \
  -DECG_WITH_TESTS=OFF -DECG_WITH_TOOLS=OFF -DECG_WITH_BENCH=OFF
build-run: setup-run
	$(call configure,$(BUILD),RUN_OPTIONS)
	cmake --build $(BUILD) -j $(JOBS) --target ecgsim

run: build-run seed-run
	cd $(RUN_DIR) && $(abspath $(BUILD))/app/ecgsim || [ $$? -eq 255 ]

# The run folder seeded once with the samples, as the launcher seeds its own.
seed-run:
	@sh packaging/seed_samples.sh samples $(RUN_DIR) $(DEFAULT_SAMPLE)

# The plain suite: every CTest test but the page tests and the idle
# measurement (stages of their own); no sanitizer, fuzz or package stage.
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE '^(web|idle)$$'

# The window program's idle CPU and wake-ups in the menus, measured alone.
test-idle: build
	ctest --test-dir $(BUILD) --output-on-failure -L '^idle$$'
.PHONY: test-idle

# Each stage in turn, its time after it, and all of them again at the end.
test: setup
	@summary=; for stage in $(TEST_STAGES); do \
	  start=$$(date +%s); status=passed; \
	  $(MAKE) --no-print-directory $$stage || status=FAILED; \
	  line="make test: $$stage $$status in $$(( $$(date +%s) - start )) s"; \
	  echo "$$line"; summary="$$summary$$line\n"; \
	  if [ $$status != passed ]; then printf "$$summary"; exit 1; fi; \
	done; printf "$$summary"

# Both programs, their manual pages and the package files, without the
# tests or benchmarks, in a folder of their own: what install and deb need.
DIST_BUILD ?= build-dist
PREFIX ?= /usr/local
dist: setup-dist
	cmake -S . -B $(DIST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON \
	  -DECG_WITH_TESTS=OFF -DECG_WITH_TOOLS=ON -DECG_WITH_BENCH=OFF
	cmake --build $(DIST_BUILD) -j $(JOBS)

install: dist
	DESTDIR=$(DESTDIR) cmake --install $(DIST_BUILD) --prefix $(PREFIX)

uninstall: dist
	DESTDIR=$(DESTDIR) scripts/uninstall.sh $(DIST_BUILD) $(PREFIX)

deb: dist
	cd $(DIST_BUILD) && cpack --config CPackConfig.cmake

# The install layout, uninstall, the package (lintian, unpacked and run).
test-package: build
	scripts/package_test.sh $(BUILD)

# The code that runs threads under ThreadSanitizer: the importer's tests and
# threaded imports (scripts/test_tsan.sh); no window, no benchmarks. Any
# report fails the stage.
TSAN_BUILD ?= build-tsan
# The sanitizer builds optimise less and keep line tables only (-O1 -g1,
# as the sanitizers' documentation suggests for them): their compiles take
# half the time or less, and a report still names each frame's file and
# line. NDEBUG as in the plain build.
SANITIZED_OPT := -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
TSAN_CMAKE := $(SANITIZED_OPT) -DECG_WERROR=ON \
  -DECG_WITH_TESTS=ON -DECG_WITH_TOOLS=ON -DECG_WITH_BENCH=OFF -DECG_WITH_SDL2=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
test-tsan: setup
	$(call configure,$(TSAN_BUILD),TSAN_CMAKE)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_import ecg-tool
	scripts/test_tsan.sh $(TSAN_BUILD)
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

clean:
	rm -rf $(BUILD) $(WEB_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(DIST_BUILD)

# The whole project built with AddressSanitizer and UndefinedBehaviorSanitizer
# in its own folder, the whole suite run there (window tests included); any
# report fails the stage. Leaks of system libraries: tests/sanitizers/lsan.supp.
ASAN_BUILD ?= build-asan
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# GCC 12 sees uninitialized members inside std::regex and std::function
# once the sanitizers instrument them; the plain build keeps the warning.
ASAN_QUIET := -Wno-maybe-uninitialized
.PHONY: test-asan
ASAN_CMAKE := $(SANITIZED_OPT) -DECG_WERROR=ON \
  -DECG_WITH_TESTS=ON -DECG_WITH_TOOLS=ON -DECG_WITH_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE) $(ASAN_QUIET)" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
test-asan: setup
	$(call configure,$(ASAN_BUILD),ASAN_CMAKE)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	scripts/test_sanitized.sh $(ASAN_BUILD) $(JOBS)

# libFuzzer targets (tests/fuzz/), built with clang, ASan and UBSan against
# the project's own libraries in their own folder. `make fuzz` runs each for
# FUZZ_SECONDS; `make test` runs each for a few seconds.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 4
FUZZ_SANITIZE := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
.PHONY: fuzz-build fuzz test-fuzz
FUZZ_CMAKE := $(SANITIZED_OPT) -DECG_WERROR=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DECG_FUZZ=ON \
  -DECG_WITH_TESTS=OFF -DECG_WITH_SDL2=OFF -DECG_WITH_BENCH=OFF -DECG_WITH_TOOLS=ON \
  -DCMAKE_C_FLAGS="$(FUZZ_SANITIZE)" -DCMAKE_CXX_FLAGS="$(FUZZ_SANITIZE)" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
fuzz-build: setup
	$(call configure,$(FUZZ_BUILD),FUZZ_CMAKE)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

test-fuzz: fuzz-build
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(JOBS)
