// libFuzzer target for lzma_decode. Input: a 4-byte header of ours, then the range-coded stream.
//   byte 0: properties, taken modulo 225 (lc, lp, pb); lc + lp is capped at 6 to keep the
//           workspace (and so the cost of a run) small
//   bytes 1, 2: unpacked size, little-endian, plus (byte 3 & 1) << 16: 0 .. 128 KiB - 1
//   byte 3 bit 7: instead, a size above the kernel area's limit, which must be refused
//                 before any byte is written (the kernel buffer is then empty)
// Every buffer is an exactly sized heap block: the stream, the kernel area of unpacked_size
// bytes and the workspace, so ASan reports any read or write outside them. In the MSan build the
// kernel area starts uninitialised: decoding must never branch on or index with a byte it has not
// written, and afterwards the initialised bytes must form a prefix (a copied-in uninitialised byte
// followed by written ones is a read of an unwritten byte).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "boot/loader_vars.h"
#include "image/layout.h"
#include "image/memory_map.h"
#include "lzma/lzma_decode.h"

#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
#define LZMA_FUZZ_MSAN 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const unsigned props = data[0] % 225;
  unsigned lc = props % 9;
  const unsigned lp = (props / 9) % 5;
  const unsigned pb = props / 45;
  if (lc + lp > 6) lc = lp > 6 ? 0 : 6 - lp;
  const bool oversized = (data[3] & 0x80) != 0;
  std::uint32_t kernel_size = data[1] | (data[2] << 8) | ((data[3] & 0x01) << 16);
  const std::uint32_t size_word = oversized ? MAX_UNPACKED_SIZE + 1 + kernel_size : kernel_size;
  if (oversized) kernel_size = 0;

  const std::size_t stream_size = size - 4;
  auto* stream = static_cast<std::uint8_t*>(std::malloc(stream_size ? stream_size : 1));
  std::memcpy(stream, data + 4, stream_size);
  auto* kernel = static_cast<std::uint8_t*>(std::malloc(kernel_size ? kernel_size : 1));
#if !defined(LZMA_FUZZ_MSAN)
  std::memset(kernel, 0xA5, kernel_size);
#endif
  const std::size_t elements = 1846 + (std::size_t{768} << (lc + lp));
  auto* workspace = static_cast<std::uint32_t*>(std::malloc(elements * sizeof(std::uint32_t)));

  payload_cursor = reinterpret_cast<machine_word>(stream);
  payload_remaining = static_cast<std::uint32_t>(stream_size);
  lzma_decoder_state = {lc, lp, pb, 0};
  unpacked_size = size_word;
  kernel_load_address = reinterpret_cast<machine_word>(kernel);
  LZMA_WORKSPACE = workspace;

  const lzma_result result = lzma_decode();
  if (result != lzma_result::success && result != lzma_result::data_error) __builtin_trap();
  if (lzma_decoder_state.probabilities != reinterpret_cast<machine_word>(workspace)) __builtin_trap();
  if (payload_cursor != reinterpret_cast<machine_word>(stream) || payload_remaining != stream_size ||
      unpacked_size != size_word || lzma_decoder_state.lc != lc || lzma_decoder_state.lp != lp ||
      lzma_decoder_state.pb != pb)
    __builtin_trap();
  if (oversized && result != lzma_result::data_error) __builtin_trap();

#if defined(LZMA_FUZZ_MSAN)
  // Written bytes are initialised, unwritten ones not: the initialised ones must be a prefix.
  const std::intptr_t first_unwritten = kernel_size ? __msan_test_shadow(kernel, kernel_size) : -1;
  if (first_unwritten >= 0) {
    for (std::uint32_t i = static_cast<std::uint32_t>(first_unwritten); i < kernel_size; ++i) {
      if (__msan_test_shadow(kernel + i, 1) != 0) __builtin_trap();
    }
  }
#endif

  std::free(workspace);
  std::free(kernel);
  std::free(stream);
  return 0;
}
