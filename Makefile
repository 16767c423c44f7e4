# The two commands of the README: `make run` and `make test`. Both install what
# is missing first, so a fresh machine needs nothing else.
BUILD_DIR ?= build
JOBS ?= $(shell bash scripts/cpu-count.sh)
export CCACHE_SLOPPINESS = pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_DIR ?= $(HOME)/.cache/morvantatime-ccache
# Paths relative to the checkout, so a fresh clone elsewhere still hits the cache.
# Debug builds would otherwise hash the build directory into every entry.
export CCACHE_BASEDIR = $(CURDIR)
export CCACHE_NOHASHDIR = 1

.PHONY: all deps configure build run test test-journey test-cpp test-node bench clean

all: build

# Set-up and build say how long they took, as each test stage does.
deps:
	@start=$$(date +%s); bash scripts/install-deps.sh && echo "== install-deps took $$(( $$(date +%s) - start )) s"

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null

build: configure
	@start=$$(date +%s); cmake --build $(BUILD_DIR) -j $(JOBS) && echo "== build took $$(( $$(date +%s) - start )) s"

run: build
	@$(BUILD_DIR)/src/app/morvantatime

test: build
	@JOBS=$(JOBS) bash scripts/run-tests.sh $(BUILD_DIR)

# The end-to-end journey alone (both languages, several minutes); `make test`
# runs it too.
test-journey: build
	@bash scripts/run-journey.sh $(BUILD_DIR)

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@bash scripts/run-benchmarks.sh $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)
