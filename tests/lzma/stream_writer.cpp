/*
 * Turns packets chosen by the caller into range-coded LZMA bytes. Each packet method sends its
 * bits through encode_bit and encode_direct_bits, which narrow the interval held in low_ and
 * range_, while shift_low moves settled bytes into stream_. state_ and output_ change only after a
 * packet's last bit, because they select the probabilities for that packet; updating them sooner
 * would put the writer out of step with a decoder. finish() comes last and drains the interval.
 * alone_header is independent of the class and builds what goes in front of the stream.
 */
#include "tests/lzma/stream_writer.h"

#include <stdexcept>

namespace lzma_test {
namespace {

// The model's groups, laid out back to back from their sizes (kept apart from the decoder's own
// constants, so that a layout slip there shows up as a mismatch with real encoders' streams).
constexpr std::uint32_t kIsMatch = 0;
// 12 states times 16 position states. The stride stays 16 for a smaller pb, which just leaves
// entries unused.
constexpr std::uint32_t kIsRep = kIsMatch + 12 * 16;
constexpr std::uint32_t kIsRepG0 = kIsRep + 12;
constexpr std::uint32_t kIsRepG1 = kIsRepG0 + 12;
constexpr std::uint32_t kIsRepG2 = kIsRepG1 + 12;
constexpr std::uint32_t kIsRep0Long = kIsRepG2 + 12;
constexpr std::uint32_t kPosSlot = kIsRep0Long + 12 * 16;
constexpr std::uint32_t kSpecPos = kPosSlot + 4 * 64;
// The distance slots 4 to 13 share 114 entries: slot 4 begins at entry 0, and slot 13 ends at 96 -
// 14 + 31 = 113.
constexpr std::uint32_t kAlign = kSpecPos + 114;
constexpr std::uint32_t kLenCoder = kAlign + 16;
// Two choice bits, 16 low and 16 middle trees of 8 entries, and one high tree of 256 shared by the
// position states: 514 entries.
constexpr std::uint32_t kLenSize = 2 + 16 * 8 + 16 * 8 + 256;
constexpr std::uint32_t kRepLenCoder = kLenCoder + kLenSize;
constexpr std::uint32_t kLiteral = kRepLenCoder + kLenSize;

}  // namespace

// Probabilities are 11-bit, so 1024 means even odds. The literal part grows with the properties:
// lc = 8 and lp = 4 need 1846 + 0x300 * 4096 = 3,147,574 entries.
stream_writer::stream_writer(unsigned lc, unsigned lp, unsigned pb)
    : lc_(lc), lp_(lp), pb_(pb), probs_(kLiteral + (0x300u << (lc + lp)), 1024) {
  if (lc > 8 || lp > 4 || pb > 4) throw std::invalid_argument("lc/lp/pb out of range");
}

void stream_writer::shift_low() {
  // A top byte of 0xFF may still change through a later carry, so it is only counted in
  // cache_size_. Once the top byte is lower, or a carry sits in bit 32, the held bytes are
  // settled. With cache_ 0x12, cache_size_ 3 and a carry, 0x13 0x00 0x00 go out.
  if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    const std::uint8_t carry = static_cast<std::uint8_t>(low_ >> 32);
    std::uint8_t pending = cache_;
    do {
      stream_.push_back(static_cast<std::uint8_t>(pending + carry));
      pending = 0xFF;
    } while (--cache_size_ != 0);
    cache_ = static_cast<std::uint8_t>(low_ >> 24);
  }
  ++cache_size_;
  low_ = (low_ & 0x00FFFFFF) << 8;
}

void stream_writer::encode_bit(std::uint32_t* p, unsigned bit) {
  // Bit 0 takes the lower part of the interval, in proportion to *p. From 1024 a 0 moves the
  // probability to 1056 and a 1 to 992; the shift by 5 keeps it from reaching 0 or 2048, so
  // neither part becomes empty.
  const std::uint32_t bound = (range_ >> 11) * *p;
  if (bit == 0) {
    range_ = bound;
    *p += (2048 - *p) >> 5;
  } else {
    low_ += bound;
    range_ -= bound;
    *p -= *p >> 5;
  }
  range_before_normalize_ = range_;
  while (range_ < (1u << 24)) {
    range_ <<= 8;
    shift_low();
  }
}

// Writes the low count bits of value, highest first, at even odds and without touching the model.
void stream_writer::encode_direct_bits(std::uint32_t value, unsigned count) {
  while (count-- != 0) {
    range_ >>= 1;
    if ((value >> count) & 1) low_ += range_;
    range_before_normalize_ = range_;
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      shift_low();
    }
  }
}

// Highest bit first. node starts at 1 and gathers the bits already sent, so each prefix has its
// own probability and entry base + 0 stays unused.
void stream_writer::encode_tree(std::uint32_t base, unsigned bits, std::uint32_t value) {
  std::uint32_t node = 1;
  for (unsigned i = bits; i-- != 0;) {
    const unsigned bit = (value >> i) & 1;
    encode_bit(prob(base + node), bit);
    node = 2 * node + bit;
  }
}

// Same tree walk, but the lowest bit goes first.
void stream_writer::encode_reverse_tree(std::uint32_t base, unsigned bits, std::uint32_t value) {
  std::uint32_t node = 1;
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned bit = (value >> i) & 1;
    encode_bit(prob(base + node), bit);
    node = 2 * node + bit;
  }
}

void stream_writer::encode_length(std::uint32_t coder, std::uint32_t length, std::uint32_t pos_state) {
  if (length < 2 || length > 273) throw std::invalid_argument("match length outside 2..273");
  // Lengths 2..9 use the low tree, 10..17 the middle one and 18..273 the high one. Length 20 gives
  // code 18: two choice bits of 1, then 2 in the high tree.
  const std::uint32_t code = length - 2;
  if (code < 8) {
    encode_bit(prob(coder), 0);
    encode_tree(coder + 2 + 8 * pos_state, 3, code);
  } else if (code < 16) {
    encode_bit(prob(coder), 1);
    encode_bit(prob(coder + 1), 0);
    encode_tree(coder + 130 + 8 * pos_state, 3, code - 8);
  } else {
    encode_bit(prob(coder), 1);
    encode_bit(prob(coder + 1), 1);
    encode_tree(coder + 258, 8, code - 16);
  }
}

void stream_writer::copy(std::uint32_t distance, std::uint32_t length) {
  if (distance == 0 || distance > output_.size()) return;  // the decoder refuses it
  // Byte by byte, because the source may overlap what is being written: distance 1 with length 5
  // repeats the last byte five times.
  for (std::uint32_t i = 0; i < length; ++i) output_.push_back(output_[output_.size() - distance]);
}

void stream_writer::literal(std::uint8_t byte) {
  const std::uint32_t position = static_cast<std::uint32_t>(output_.size());
  encode_bit(prob(kIsMatch + 16 * state_ + pos_state()), 0);
  const std::uint32_t previous = output_.empty() ? 0 : output_.back();
  // The context joins the low lp_ bits of the position with the top lc_ bits of the previous byte.
  // With lc 3, lp 0 and previous byte 0xE5 it is 7.
  const std::uint32_t coder =
      kLiteral + 0x300 * (((position & ((1u << lp_) - 1)) << lc_) + (previous >> (8 - lc_)));
  std::uint32_t symbol = 1;
  int i = 7;
  if (state_ >= 7) {
    // After a match the byte at rep0 steers the choice of probabilities. rep0 must lie within the
    // output; otherwise at() throws, for instance after a match that copy() refused.
    std::uint32_t match_byte = output_.at(position - reps_[0]);
    for (; i >= 0; --i) {
      match_byte <<= 1;
      const std::uint32_t match_bit = match_byte & 0x100;
      const unsigned bit = (byte >> i) & 1;
      encode_bit(prob(coder + 0x100 + match_bit + symbol), bit);
      symbol = 2 * symbol + bit;
      // At the first bit that differs, the match byte no longer helps, and the remaining bits use
      // the plain tree. i is lowered here because break skips the loop's own step.
      if (bit != (match_bit >> 8)) {
        --i;
        break;
      }
    }
  }
  for (; i >= 0; --i) {
    const unsigned bit = (byte >> i) & 1;
    encode_bit(prob(coder + symbol), bit);
    symbol = 2 * symbol + bit;
  }
  output_.push_back(byte);
  state_ = state_ < 4 ? 0 : (state_ < 10 ? state_ - 3 : state_ - 6);
}

void stream_writer::literals(const char* text) {
  while (*text != '\0') literal(static_cast<std::uint8_t>(*text++));
}

void stream_writer::match(std::uint32_t distance_code, std::uint32_t length) {
  const std::uint32_t ps = pos_state();
  encode_bit(prob(kIsMatch + 16 * state_ + ps), 1);
  encode_bit(prob(kIsRep + state_), 0);
  encode_length(kLenCoder, length, ps);
  const std::uint32_t code = length - 2;
  const std::uint32_t len_state = code < 3 ? code : 3;
  std::uint32_t slot;
  if (distance_code < 4) {
    slot = distance_code;
  } else {
    // The slot holds the position of the top bit and the bit below it. Code 1000 has top bit 9 and
    // then a 1, so slot 19, base 768 and rest 232: direct bits 14, Align bits 8.
    unsigned top = 31;
    while (((distance_code >> top) & 1) == 0) --top;
    slot = 2 * top + ((distance_code >> (top - 1)) & 1);
  }
  encode_tree(kPosSlot + 64 * len_state, 6, slot);
  if (slot >= 4) {
    const unsigned bits = (slot >> 1) - 1;
    const std::uint32_t base = (2 | (slot & 1)) << bits;
    const std::uint32_t rest = distance_code - base;
    if (slot < 14) {
      encode_reverse_tree(kSpecPos + base - slot - 1, bits, rest);
    } else {
      encode_direct_bits(rest >> 4, bits - 4);
      encode_reverse_tree(kAlign, 4, rest & 15);
    }
  }
  reps_[3] = reps_[2];
  reps_[2] = reps_[1];
  reps_[1] = reps_[0];
  // For the end marker this wraps to 0, which copy() refuses, so the expected output does not
  // grow.
  reps_[0] = distance_code + 1;
  state_ = state_ < 7 ? 7 : 10;
  copy(reps_[0], length);
}

void stream_writer::rep(unsigned index, std::uint32_t length) {
  const std::uint32_t ps = pos_state();
  encode_bit(prob(kIsMatch + 16 * state_ + ps), 1);
  encode_bit(prob(kIsRep + state_), 1);
  if (index == 0) {
    encode_bit(prob(kIsRepG0 + state_), 0);
    encode_bit(prob(kIsRep0Long + 16 * state_ + ps), 1);
  } else {
    encode_bit(prob(kIsRepG0 + state_), 1);
    if (index == 1) {
      encode_bit(prob(kIsRepG1 + state_), 0);
    } else {
      encode_bit(prob(kIsRepG1 + state_), 1);
      encode_bit(prob(kIsRepG2 + state_), index == 2 ? 0 : 1);
    }
    const std::uint32_t distance = reps_[index];
    // Moves the chosen distance to the front and keeps the order of the others: index 2 turns a,
    // b, c, d into c, a, b, d.
    for (unsigned i = index; i > 0; --i) reps_[i] = reps_[i - 1];
    reps_[0] = distance;
  }
  encode_length(kRepLenCoder, length, ps);
  state_ = state_ < 7 ? 8 : 11;
  copy(reps_[0], length);
}

void stream_writer::short_rep() {
  const std::uint32_t ps = pos_state();
  encode_bit(prob(kIsMatch + 16 * state_ + ps), 1);
  encode_bit(prob(kIsRep + state_), 1);
  encode_bit(prob(kIsRepG0 + state_), 0);
  encode_bit(prob(kIsRep0Long + 16 * state_ + ps), 0);
  state_ = state_ < 7 ? 9 : 11;
  copy(reps_[0], 1);
}

void stream_writer::end_marker() { match(0xFFFFFFFF, 2); }

std::vector<std::uint8_t> stream_writer::finish() {
  // Five shifts push out the held byte and the four bytes of low_. The first byte of a stream is
  // the 0 that cache_ starts with.
  for (int i = 0; i < 5; ++i) shift_low();
  return std::move(stream_);
}

std::vector<std::uint8_t> alone_header(unsigned lc, unsigned lp, unsigned pb, std::uint32_t dictionary_size,
                                       std::uint64_t unpacked_size) {
  std::vector<std::uint8_t> header;
  // lc 3, lp 0, pb 2 gives 93. Both sizes follow in little-endian order; an unpacked size of
  // UINT64_MAX means unknown, so the stream then needs an end marker.
  header.push_back(static_cast<std::uint8_t>(lc + 9 * lp + 45 * pb));
  for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(dictionary_size >> (8 * i)));
  for (int i = 0; i < 8; ++i) header.push_back(static_cast<std::uint8_t>(unpacked_size >> (8 * i)));
  return header;
}

}  // namespace lzma_test
