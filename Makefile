# Front door. CMake is the build; these targets install what is missing, configure and build.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo image clean

all: build

deps:
	@tools/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Boots the demo kernel, wrapped by the loader, on the emulated board.
demo: build
	$(BUILD)/board/velmora-board $(BUILD)/images/demo.elf

clean:
	rm -rf $(BUILD)
