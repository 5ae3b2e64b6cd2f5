// The LZMA decoder of the boot flow.
#pragma once

// The two outcomes of lzma_decode.
enum class lzma_result {
  success,     // the loop ended at unpacked_size or at the end marker and the range decoder
               // finished cleanly; every decoded byte stands in the kernel area
  data_error,  // damaged or truncated stream (or an unpacked_size the kernel area cannot hold);
               // decoding stopped at the first fault, and the bytes written so far stay as written
};

// Decodes the range-coded stream of payload_remaining bytes at payload_cursor, with lc, lp and pb
// from lzma_decoder_state, into kernel_load_address until unpacked_size bytes are out or the end
// marker is met. Its probabilities live at LZMA_WORKSPACE (1846 + (768 << (lc + lp)) words, all
// rewritten) and it stores that address in the fourth word of lzma_decoder_state. It changes no
// other variable, and reads no kernel-area byte that it has not written itself.
lzma_result lzma_decode();
