# Thin wrapper over CMake. `make demo` builds zantu alone and runs it on the sample bases;
# `make test` builds everything and runs every test; `make install` builds zantu alone and
# installs it. ./zantu-dev installs the tools first.
BUILD ?= build
# The demo and the install build the program in a tree of their own, configured without the
# tests, so that they need no GoogleTest, build nothing else and never leave a cache without
# tests behind for `make test`.
DEMO_BUILD ?= build-demo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all build demo test sanitize tsan clean install uninstall format

all: build

# A tree counts as configured only once a configure has succeeded: a failed one removes what
# it left (a cache holding its failure, no build system), so that the next make tries afresh.
configure = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(2) $(CMAKE_FLAGS) || \
	{ status=$$?; rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles $(1)/.configured; exit $$status; }

$(BUILD)/.configured:
	$(call configure,$(BUILD))
	touch $@

build: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS)

$(DEMO_BUILD)/.configured:
	$(call configure,$(DEMO_BUILD),-DZANTU_TESTS=OFF)
	touch $@

demo: $(DEMO_BUILD)/.configured
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target zantu
	@./examples/demo.sh $(DEMO_BUILD)/zantu

# A tree configured by hand without the tests fails here rather than passing with none run.
# Each skipped test is listed after the run with its reason, which ctest does not show.
test: build
	cd $(BUILD) && status=0 && { ctest --output-on-failure --no-tests=error -j $(JOBS) || status=$$?; } && \
	  "$(CURDIR)/tools/show-skips.sh" . && exit $$status

sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DZANTU_SANITIZE=ON $(CMAKE_FLAGS)"

# ThreadSanitizer over the tests that run threads: the scan room's, and the end-to-end runs of
# this tree's binary. The out-of-memory test forks a child for each allocation it fails and is
# left out. g++, since clang 14's runtime hangs on the first clock call of a preloaded
# libfaketime. Each process writes its reports to a file of its own, read after the run: a
# report on a binary's standard error fails only a test that checks it. With address space
# randomisation off (setarch -R, where allowed), the runtime finds its memory layout on any
# kernel, whatever its vm.mmap_rnd_bits.
TSAN_BUILD ?= build-tsan
tsan:
	@reports=$$(mktemp -d) && chmod 1777 "$$reports" && \
	  norandom=$$(setarch "$$(uname -m)" -R true 2>/dev/null && echo setarch "$$(uname -m)" -R); \
	  export TSAN_OPTIONS="log_path=$$reports/report $${TSAN_OPTIONS:-}" && status=0 && \
	  { $$norandom $(MAKE) build BUILD=$(TSAN_BUILD) \
	      CMAKE_FLAGS="-DZANTU_TSAN=ON -DCMAKE_CXX_COMPILER=g++ $(CMAKE_FLAGS)" && \
	    cd $(TSAN_BUILD) && $$norandom ctest --output-on-failure --no-tests=error -j $(JOBS) \
	      -L '^(scan|e2e)$$' -E '^ScanOutOfMemory\.' || status=$$?; } && \
	  if [ -n "$$(ls -A "$$reports")" ]; then \
	    cat "$$reports"/*; echo "ThreadSanitizer reported the above"; status=1; fi; \
	  rm -rf "$$reports"; exit $$status

# The program is built for its prefix (the usage screen names the installed manual): the tree
# is configured again when the prefix changes, and only then, so that `sudo make install`
# after a build leaves the tree's cache to its owner.
install:
	@if [ -f $(DEMO_BUILD)/.configured ] && \
	  grep -qxF 'CMAKE_INSTALL_PREFIX:PATH=$(PREFIX)' $(DEMO_BUILD)/CMakeCache.txt; then :; else \
	  echo 'cmake -S . -B $(DEMO_BUILD) ... -DCMAKE_INSTALL_PREFIX="$(PREFIX)"'; \
	  $(call configure,$(DEMO_BUILD),-DZANTU_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$(PREFIX)"); \
	  touch $(DEMO_BUILD)/.configured; \
	fi
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target zantu
	cmake --install $(DEMO_BUILD)

# The manifest lists one installed path per line, the directories the installs created one
# per line, deepest first; paths may hold blanks. Directories still holding files stay.
MANIFEST ?= $(DEMO_BUILD)/install_manifest.txt
DIRECTORIES ?= $(DEMO_BUILD)/install_directories.txt
uninstall:
	@test -f "$(MANIFEST)" || { echo "nothing installed from $(DEMO_BUILD)"; exit 1; }
	xargs -r -d '\n' rm -f -- < "$(MANIFEST)"
	@if [ -f "$(DIRECTORIES)" ]; then \
	  while IFS= read -r directory; do \
	    [ -z "$$directory" ] || rmdir -- "$$directory" 2>/dev/null || true; \
	  done < "$(DIRECTORIES)"; \
	  rm -f -- "$(DIRECTORIES)"; \
	fi

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(DEMO_BUILD) build-sanitize $(TSAN_BUILD)
