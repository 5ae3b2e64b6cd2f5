// Test-side LZMA stream writer: a range encoder over the decoder's probability model that emits
// exactly the packets it is told to, including those no real encoder would choose (a match as the
// first packet, a distance past the start, an early end marker). It keeps the coder state and
// the output a correct decoder would produce, so a test can compare the kernel area with
// expected_output() and write matched literals and reps that fit what came before.
#pragma once

#include <cstdint>
#include <vector>

namespace lzma_test {

class stream_writer {
 public:
  stream_writer(unsigned lc, unsigned lp, unsigned pb);

  // A literal: matched when the state follows a match (state >= 7), plain otherwise.
  void literal(std::uint8_t byte);
  void literals(const char* text);
  // A simple match: distance code (rep0 becomes code + 1) and length 2..273.
  void match(std::uint32_t distance_code, std::uint32_t length);
  // A rep match at rep0..rep3 (index 0..3), length 2..273.
  void rep(unsigned index, std::uint32_t length);
  void short_rep();
  // Distance code 0xFFFFFFFF with the shortest length.
  void end_marker();

  // Flushes the range encoder and returns the stream (no header). The writer is done after it.
  std::vector<std::uint8_t> finish();

  // What a correct decoder writes for the packets so far (nothing for a packet it must refuse:
  // a short rep at position 0 or a match reaching before the first byte).
  const std::vector<std::uint8_t>& expected_output() const { return output_; }
  // The range a decoder holds after the last bit so far (before any normalisation).
  std::uint32_t decoder_range() const { return range_before_normalize_; }

 private:
  std::uint32_t* prob(std::uint32_t index) { return &probs_.at(index); }
  void encode_bit(std::uint32_t* p, unsigned bit);
  void encode_direct_bits(std::uint32_t value, unsigned count);
  void encode_tree(std::uint32_t base, unsigned bits, std::uint32_t value);
  void encode_reverse_tree(std::uint32_t base, unsigned bits, std::uint32_t value);
  void encode_length(std::uint32_t coder, std::uint32_t length, std::uint32_t pos_state);
  void shift_low();
  void copy(std::uint32_t distance, std::uint32_t length);
  std::uint32_t pos_state() const { return static_cast<std::uint32_t>(output_.size()) & ((1u << pb_) - 1); }

  unsigned lc_, lp_, pb_;
  std::vector<std::uint32_t> probs_;
  std::uint32_t state_ = 0;
  std::uint32_t reps_[4] = {1, 1, 1, 1};
  std::vector<std::uint8_t> output_;
  // Range encoder.
  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFF;
  std::uint32_t range_before_normalize_ = 0xFFFFFFFF;
  std::uint8_t cache_ = 0;
  std::uint64_t cache_size_ = 1;
  std::vector<std::uint8_t> stream_;
};

// The 13-byte LZMA-alone header.
std::vector<std::uint8_t> alone_header(unsigned lc, unsigned lp, unsigned pb, std::uint32_t dictionary_size,
                                       std::uint64_t unpacked_size);

}  // namespace lzma_test
