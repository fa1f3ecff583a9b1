# make run   install what is missing, build, start the simulator in build/run/
# make test  install what is missing, build with warnings as errors, run every test
BUILD ?= build
JOBS ?= $(shell nproc)
RUN_DIR := $(BUILD)/run
# The working record file of a fresh run folder: the PTB record has all four leads.
DEFAULT_SAMPLE ?= samples/ptb_mi.dat

.PHONY: run test build setup samples bench clean

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECG_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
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

samples: build
	scripts/make_samples.sh $(BUILD)/tools/ecg-tool/ecg-tool

bench: build
	$(BUILD)/bench/ecg_bench

clean:
	rm -rf $(BUILD)
