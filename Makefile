# Front door. CMake is the build; these targets install what is missing, configure and build.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test bench demo image clean

all: build

deps:
	@tools/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Figures, not tests: host decoder against liblzma, and the decoder's cost on the emulated board.
bench: build
	$(BUILD)/bench/lzma_bench
	bench/board-decode-cost $(BUILD)

# Boots the demo kernel, wrapped by the loader, on the emulated board.
demo: build
	$(BUILD)/board/velmora-board $(BUILD)/images/demo.elf

clean:
	rm -rf $(BUILD)

# The delivered image for one kernel: make image KERNEL=path (or PAYLOAD=path, a ready LZMA-alone
# file) [OUT=path] [LC=n LP=n PB=n PRESET=n]. Builds the host tools and the loader first.
OUT ?= $(BUILD)/loader.elf
image:
	@test -n "$(KERNEL)$(PAYLOAD)" || { echo "usage: make image KERNEL=path | PAYLOAD=path [OUT=path] [LC=n LP=n PB=n PRESET=n]" >&2; exit 2; }
	$(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS) --target velmora-payload velmora-wrap velmora_target
	image/mkimage --tools $(BUILD)/image --archive $(BUILD)/target/libvelmora_loader.a \
	  --script $(BUILD)/target/loader.ld \
	  $(if $(KERNEL),--kernel "$(KERNEL)") $(if $(PAYLOAD),--payload "$(PAYLOAD)") \
	  $(if $(LC),--lc $(LC)) $(if $(LP),--lp $(LP)) $(if $(PB),--pb $(PB)) $(if $(PRESET),--preset $(PRESET)) \
	  --out "$(OUT)"
