# Thin wrapper over CMake. `make demo` builds zantu and runs it on the sample base;
# `make test` builds everything and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test sanitize clean install uninstall format

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@./examples/demo.sh $(BUILD)/zantu

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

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
	rm -rf $(BUILD) build-sanitize
