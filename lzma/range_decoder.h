// The bit level of lzma_decode: the probability workspace and the range decoder. Everything here
// is forced inline into lzma_decode, so that the decoder's four fields live in registers for the
// whole run and a data error is a plain branch to lzma_decode's exit.
#pragma once

#include <cstdint>

namespace lzma {

#define LZMA_INLINE [[gnu::always_inline]] inline
// For the lambdas that carry a bit's outcome or a tree step: inlined at any -O level, or the
// range decoder's fields would go to memory.
#define LZMA_LAMBDA __attribute__((always_inline))

// One adaptive probability: the chance, in units of 1/2048, that the next bit is 0. Whole 32-bit
// words, so every access is a plain lw/sw. The update rule keeps it within 31..2017.
using probability = std::uint32_t;

inline constexpr unsigned kProbabilityBits = 11;
inline constexpr probability kProbabilityOne = 1u << kProbabilityBits;  // 2048
inline constexpr probability kProbabilityInit = kProbabilityOne / 2;    // 1024
inline constexpr unsigned kMoveBits = 5;
inline constexpr std::uint32_t kTopValue = 1u << 24;

// Layout of the workspace, in elements from its first word.
inline constexpr unsigned kStates = 12;
inline constexpr unsigned kPosStatesMax = 16;
inline constexpr unsigned kIsMatch = 0;      // [state][pos_state]
inline constexpr unsigned kIsRep = 192;      // [state]
inline constexpr unsigned kIsRepG0 = 204;    // [state]
inline constexpr unsigned kIsRepG1 = 216;    // [state]
inline constexpr unsigned kIsRepG2 = 228;    // [state]
inline constexpr unsigned kIsRep0Long = 240; // [state][pos_state]
inline constexpr unsigned kPosSlot = 432;    // four 6-bit trees
inline constexpr unsigned kSpecPos = 688;    // reverse trees of pos_slot 4..13, abutting
inline constexpr unsigned kAlign = 802;      // one 4-bit reverse tree
inline constexpr unsigned kLenCoder = 818;
inline constexpr unsigned kRepLenCoder = 1332;
inline constexpr unsigned kLiteral = 1846;   // 768 << (lc + lp) elements
inline constexpr unsigned kLiteralCoderSize = 0x300;

// Inside a length coder.
inline constexpr unsigned kChoice = 0;
inline constexpr unsigned kChoice2 = 1;
inline constexpr unsigned kLow = 2;     // [pos_state], 3-bit trees
inline constexpr unsigned kMid = 130;   // [pos_state], 3-bit trees
inline constexpr unsigned kHigh = 258;  // one 8-bit tree
inline constexpr unsigned kLenCoderSize = 514;

static_assert(kIsRep0Long == kIsRepG2 + kStates && kPosSlot == kIsRep0Long + kStates * kPosStatesMax);
static_assert(kSpecPos == kPosSlot + 4 * 64 && kAlign == kSpecPos + 114 && kLenCoder == kAlign + 16);
static_assert(kRepLenCoder == kLenCoder + kLenCoderSize && kLiteral == kRepLenCoder + kLenCoderSize);
static_assert(kHigh + 256 == kLenCoderSize);

// Elements of the workspace for lc + lp = lc_plus_lp (0..12): 2,614 for 0, 3,147,574 for 12.
constexpr std::uint32_t workspace_elements(unsigned lc_plus_lp) {
  return kLiteral + (kLiteralCoderSize << lc_plus_lp);
}
static_assert(workspace_elements(0) == 2614 && workspace_elements(3) == 7990 &&
              workspace_elements(12) == 3147574);

// Every element, reachable or not, to one half; one ascending store each.
LZMA_INLINE void probabilities_init(probability* workspace, unsigned lc, unsigned lp) {
  const std::uint32_t count = workspace_elements(lc + lp);
  for (std::uint32_t i = 0; i < count; ++i) {
    workspace[i] = kProbabilityInit;
  }
}

struct range_decoder {
  std::uint32_t range;
  std::uint32_t code;       // stream value above the bottom of the range
  const std::uint8_t* in;   // next stream byte
  const std::uint8_t* end;  // one past the last stream byte; nothing at or past it is read
};

// Loads the first five bytes; false (data error) when the window holds fewer. The first byte is
// shifted out of the 32-bit code and never examined.
LZMA_INLINE bool range_decoder_init(range_decoder& rc, const std::uint8_t* start,
                                    const std::uint8_t* end) {
  rc.in = start;
  rc.end = end;
  rc.code = 0;
  for (int i = 0; i < 5; ++i) {
    if (rc.in == rc.end) {
      return false;
    }
    rc.code = (rc.code << 8) | *rc.in++;
  }
  rc.range = 0xFFFFFFFF;
  return true;
}

// One step, never a loop: a bit decoded with a probability in 31..2017 leaves range at least
// (2^24 >> 11) * 31 = 253,952 and a direct bit at least 2^23, so one shift by 8 restores 2^24.
// False (data error) when a byte is needed and the window is exhausted.
LZMA_INLINE bool range_decoder_normalize(range_decoder& rc) {
  // range < 2^24 as "its top byte is 0": a shift into a scratch register, so that no register
  // holds 2^24 through the loop (the empty asm keeps the compiler from turning it back into a
  // comparison with that constant).
  std::uint32_t top = rc.range >> 24;
  asm("" : "+r"(top));
  if (__builtin_expect(top == 0, 0)) {
    if (rc.in == rc.end) {
      return false;
    }
    rc.range <<= 8;
    rc.code = (rc.code << 8) | *rc.in++;
  }
  return true;
}

// One adaptive bit with *p, which it updates: runs on_zero() or on_one(); false on a data error.
// Normalises before the bit, not after. (range >> 11) * p < 2^21 * 2^11 fits in 32 bits: one
// mul, no division. The callbacks let each caller fold its own use of the bit into the two
// paths, so no 0/1 value is materialised and merged afterwards.
template <typename OnZero, typename OnOne>
LZMA_INLINE bool decode_bit(range_decoder& rc, probability* p, OnZero on_zero, OnOne on_one) {
  if (!range_decoder_normalize(rc)) {
    return false;
  }
  const probability prob = *p;
  const std::uint32_t bound = (rc.range >> kProbabilityBits) * prob;
  if (rc.code < bound) {
    rc.range = bound;
    // prob + ((2048 - prob) >> 5), written as prob - ceil((prob - 2048) / 32) with an
    // arithmetic shift: the same value for prob <= 2048, without a 2048 held in a register.
    const auto below = static_cast<std::int32_t>(prob - (kProbabilityOne - 31));
    *p = prob - static_cast<probability>(below >> kMoveBits);
    on_zero();
  } else {
    rc.range -= bound;
    rc.code -= bound;
    *p = prob - (prob >> kMoveBits);
    on_one();
  }
  return true;
}

// The same, with the bit as a value 0 or 1.
LZMA_INLINE bool decode_bit(range_decoder& rc, probability* p, std::uint32_t& bit) {
  return decode_bit(rc, p, [&]() LZMA_LAMBDA { bit = 0; }, [&]() LZMA_LAMBDA { bit = 1; });
}

// `count` (1..26) bits at probability one half, the first the most significant, shifted into
// `value` from below (the caller starts it with the bits that stand above them).
LZMA_INLINE bool decode_direct_bits(range_decoder& rc, unsigned count, std::uint32_t& value) {
  std::uint32_t v = value;
  auto step = [&]() LZMA_LAMBDA {
    if (!range_decoder_normalize(rc)) {
      return false;
    }
    rc.range >>= 1;
    v <<= 1;
    if (rc.code >= rc.range) {
      rc.code -= rc.range;
      v |= 1;
    }
    return true;
  };
  // Two bits a turn (one first when count is odd), so the count is tested every other bit.
  if ((count & 1) != 0 && !step()) {
    return false;
  }
  for (count >>= 1; count != 0; --count) {
    if (!step() || !step()) {
      return false;
    }
  }
  value = v;
  return true;
}

// Element at a byte offset from `block`: tree walks keep the node as 4 * node, which saves the
// scaling at every bit.
LZMA_INLINE probability* at_offset(probability* block, std::uint32_t byte_offset) {
  return reinterpret_cast<probability*>(reinterpret_cast<unsigned char*>(block) + byte_offset);
}

// An n-bit tree walk from node 1 over block[1 .. 2^n - 1]; the result 0 .. 2^n - 1. A loop of two
// bits a turn (one bit first when n is odd), so the end test comes every other bit; one copy of
// the loop per call site keeps the decoder small.
LZMA_INLINE bool decode_bit_tree(range_decoder& rc, probability* block, unsigned n,
                                 std::uint32_t& value) {
  const std::uint32_t limit4 = 4u << n;
  std::uint32_t node4 = 4;
  auto step = [&]() LZMA_LAMBDA {
    return decode_bit(rc, at_offset(block, node4), [&]() LZMA_LAMBDA { node4 = 2 * node4; },
                      [&]() LZMA_LAMBDA { node4 = 2 * node4 + 4; });
  };
  if ((n & 1) != 0 && !step()) {
    return false;
  }
  while (node4 < limit4) {
    if (!step() || !step()) {
      return false;
    }
  }
  value = (node4 - limit4) >> 2;
  return true;
}

// A tree walk of n (1..5) bits in which the first bit decoded is the least significant of the
// result; the result is added to `value` (the caller's distance, so no register holds it apart).
// `mask` walks up the result's bits while the node walks down the tree.
LZMA_INLINE bool decode_reverse_bit_tree(range_decoder& rc, probability* block, unsigned n,
                                         std::uint32_t& value) {
  const std::uint32_t limit = 1u << n;
  std::uint32_t node4 = 4;
  std::uint32_t mask = 1;
  do {
    if (!decode_bit(rc, at_offset(block, node4), [&]() LZMA_LAMBDA { node4 = 2 * node4; },
                    [&]() LZMA_LAMBDA {
                      node4 = 2 * node4 + 4;
                      value += mask;
                    })) {
      return false;
    }
    mask <<= 1;
  } while (mask != limit);  // mask reaches 2^n exactly: one bne, no comparison
  return true;
}

// After the loop: a range below 2^24 would need one more byte to be complete; without one the
// stream was cut short. Bytes left in the window are not examined.
LZMA_INLINE bool range_decoder_finish(const range_decoder& rc) {
  return !(rc.range < kTopValue && rc.in == rc.end);
}

}  // namespace lzma
