# Thin wrapper over CMake. `make demo` builds zantu alone and runs it on the sample bases;
# `make test` builds everything and runs every test. ./zantu-dev installs the tools first.
BUILD ?= build
# The demo builds in a tree of its own, configured without the tests, so that it needs no
# GoogleTest and never leaves a cache without tests behind for `make test`.
DEMO_BUILD ?= build-demo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test sanitize clean install uninstall format

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(DEMO_BUILD)/CMakeCache.txt:
	cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTU_TESTS=OFF $(CMAKE_FLAGS)

demo: $(DEMO_BUILD)/CMakeCache.txt
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target zantu
	@./examples/demo.sh $(DEMO_BUILD)/zantu

# A tree configured by hand without the tests fails here rather than passing with none run.
test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DZANTU_SANITIZE=ON $(CMAKE_FLAGS)"

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(PREFIX)")

# The manifest lists one installed path per line; paths may hold blanks.
MANIFEST ?= $(BUILD)/install_manifest.txt
uninstall:
	@test -f "$(MANIFEST)" || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs -r -d '\n' rm -f -- < "$(MANIFEST)"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(DEMO_BUILD) build-sanitize
