/*
 * Points the decoder's global variables at buffers prepared for one run, calls lzma_decode, then
 * records its result and whether the inputs kept their values. The kernel area and workspace go
 * back to the caller inside decode_run, canaries included. Since the variables are shared, two
 * runs must not overlap.
 */
#include "tests/lzma/decode_harness.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "boot/loader_vars.h"
#include "image/layout.h"

namespace lzma_test {

decode_run run_decoder(const std::vector<std::uint8_t>& stream, unsigned lc, unsigned lp, unsigned pb,
                       std::uint32_t size, std::size_t kernel_capacity) {
  if (kernel_capacity == 0) kernel_capacity = size;
  if (kernel_capacity < size) throw std::invalid_argument("kernel area smaller than unpacked_size");
  decode_run run;
  // Exactly sized copy: a read past the stream would leave it (ASan in the fuzz build).
  std::vector<std::uint8_t> input(stream);
  run.kernel.assign(kernel_capacity, kKernelCanary);
  // For lc 3 and lp 0 this is 1846 + 768 * 8 = 7990 elements.
  const std::size_t elements = 1846 + (std::size_t{768} << (lc + lp));
  run.workspace.assign(elements + 1, kWorkspaceCanary);

  const machine_word cursor = reinterpret_cast<machine_word>(input.data());
  const auto remaining = static_cast<std::uint32_t>(input.size());
  payload_cursor = cursor;
  payload_remaining = remaining;
  // The fourth word starts at 0, so finding the workspace address there later shows that the
  // decoder stored it.
  lzma_decoder_state = {lc, lp, pb, 0};
  unpacked_size = size;
  kernel_load_address = reinterpret_cast<machine_word>(run.kernel.data());
  LZMA_WORKSPACE = run.workspace.data();

  run.result = lzma_decode();

  // The decoder has to work on copies: even the payload cursor and the remaining count must not
  // move.
  run.inputs_unchanged = payload_cursor == cursor && payload_remaining == remaining &&
                         lzma_decoder_state.lc == lc && lzma_decoder_state.lp == lp &&
                         lzma_decoder_state.pb == pb && unpacked_size == size &&
                         kernel_load_address == reinterpret_cast<machine_word>(run.kernel.data());
  run.workspace_word_set =
      lzma_decoder_state.probabilities == reinterpret_cast<machine_word>(run.workspace.data());
  return run;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators pass every byte through, whitespace included.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace lzma_test
