// Host stand-ins for what the linker script provides on the target: the layout points and the
// eight variable words. Tests aim the pointers at their own buffers.
#include <cstdint>

#include "boot/loader_vars.h"
#include "image/layout.h"

namespace {
// Room for the largest workspace, lc + lp = 12: 1846 + (768 << 12) words.
std::uint32_t default_workspace[1846 + (768u << 12)];
}  // namespace

std::uint8_t* PAYLOAD_START = nullptr;
std::uint8_t* PAYLOAD_END = nullptr;
std::uint32_t* LOADER_STACK_TOP = default_workspace;
std::uint32_t* LZMA_WORKSPACE = default_workspace;

extern "C" {
std::uint32_t payload_remaining;
machine_word payload_cursor;
lzma_decoder_state_words lzma_decoder_state;
std::uint32_t unpacked_size;
machine_word kernel_load_address;
}
