// Runs lzma_decode on the host over buffers of the test's own: the stream in an exactly sized
// buffer, the kernel area canary-filled, the workspace exactly sized with one canary word behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lzma/lzma_decode.h"

namespace lzma_test {

inline constexpr std::uint8_t kKernelCanary = 0xA5;
inline constexpr std::uint32_t kWorkspaceCanary = 0xDEADBEEF;

struct decode_run {
  lzma_result result;
  std::vector<std::uint8_t> kernel;      // the whole kernel area after the run
  std::vector<std::uint32_t> workspace;  // the exact workspace plus the canary word behind it
  bool inputs_unchanged;                 // payload variables, lc/lp/pb, sizes as they were
  bool workspace_word_set;               // fourth word of lzma_decoder_state == LZMA_WORKSPACE
};

// Decodes `stream` with lc/lp/pb into a kernel area of `kernel_capacity` bytes (at least
// `size`; 0 means `size`).
decode_run run_decoder(const std::vector<std::uint8_t>& stream, unsigned lc, unsigned lp, unsigned pb,
                       std::uint32_t size, std::size_t kernel_capacity = 0);

std::vector<std::uint8_t> read_file(const std::string& path);

}  // namespace lzma_test
