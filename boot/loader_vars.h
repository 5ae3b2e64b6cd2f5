// The loader's eight zeroed variable words. On the target the linker script places them from
// LOADER_BSS_START in exactly this order; start-up zeroes them before the boot flow runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

struct lzma_decoder_state_words {
  std::uint32_t lc;
  std::uint32_t lp;
  std::uint32_t pb;
  machine_word probabilities;  // address of the probability workspace, LZMA_WORKSPACE
};

extern "C" {
extern std::uint32_t payload_remaining;   // payload bytes from payload_cursor up to PAYLOAD_END
extern machine_word payload_cursor;       // address of the next payload byte to read
extern lzma_decoder_state_words lzma_decoder_state;
extern std::uint32_t unpacked_size;       // bytes the stream decodes to (low half of the header's)
extern machine_word kernel_load_address;  // where the kernel is decoded and entered
}

#if defined(__mips__)
static_assert(sizeof(lzma_decoder_state_words) == 16, "four words, as the linker script lays them out");
static_assert(offsetof(lzma_decoder_state_words, probabilities) == 12, "the fourth word");
#endif
