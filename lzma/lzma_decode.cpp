// The LZMA packet loop. The kernel area is the whole dictionary: every byte goes straight to its
// final place, in ascending order, and matches copy within it byte by byte.
#include "lzma/lzma_decode.h"

#include <cstdint>

#include "boot/loader_vars.h"
#include "image/layout.h"
#include "image/memory_map.h"
#include "lzma/range_decoder.h"

using namespace lzma;

namespace {

// The state is held as state64 = 64 * state, the byte offset of its row in the [state][pos_state]
// groups (IsMatch, IsRep0Long), so that those addresses need no scaling; the one-per-state groups
// take state64 / 16.
constexpr std::uint32_t S(std::uint32_t state) { return 64 * state; }

// A literal leaves states 0..3 at 0, 4..9 three lower and 10..11 six lower; the match kinds go
// to 7, 8 or 9 from a literal state (0..6) and to 10 or 11 from a match state (7..11).
LZMA_INLINE std::uint32_t state_after_literal(std::uint32_t state64) {
  return state64 < S(4) ? 0 : (state64 < S(10) ? state64 - S(3) : state64 - S(6));
}
LZMA_INLINE std::uint32_t state_after_match(std::uint32_t state64) {
  return state64 < S(7) ? S(7) : S(10);
}
LZMA_INLINE std::uint32_t state_after_rep(std::uint32_t state64) {
  return state64 < S(7) ? S(8) : S(11);
}
LZMA_INLINE std::uint32_t state_after_short_rep(std::uint32_t state64) {
  return state64 < S(7) ? S(9) : S(11);
}

// p, hidden from the optimiser at the point of use: IsRep and IsRepG0 are then addressed as
// probs + state4 with the group in the load's offset, instead of a group base that the compiler
// would keep on the stack for want of a register. (IsRepG1 and IsRepG2 are left as they are:
// the same there costs more elsewhere in the loop than it saves.)
LZMA_INLINE probability* opaque(probability* p) {
  asm("" : "+r"(p));
  return p;
}

}  // namespace

lzma_result lzma_decode() {
  const std::uint32_t lc = lzma_decoder_state.lc;
  const std::uint32_t lp = lzma_decoder_state.lp;
  const std::uint32_t pb_mask = (1u << lzma_decoder_state.pb) - 1;
  probability* const probs = LZMA_WORKSPACE;

  lzma_decoder_state.probabilities = reinterpret_cast<machine_word>(probs);
  probabilities_init(probs, lc, lp);

  // Our own guard, after the workspace is filled and before the first stream byte: a size that
  // would carry the kernel up to the loader's link address can only come from a damaged image,
  // and refusing it here halts with the data error's message instead of overwriting the loader.
  const std::uint32_t size = unpacked_size;
  if (size > MAX_UNPACKED_SIZE) {
    return lzma_result::data_error;
  }

  range_decoder rc;
  const std::uint8_t* const stream = reinterpret_cast<const std::uint8_t*>(payload_cursor);
  if (!range_decoder_init(rc, stream, stream + payload_remaining)) {
    return lzma_result::data_error;
  }

  std::uint8_t* const out = reinterpret_cast<std::uint8_t*>(kernel_load_address);
  // Literal coder k = ((position & lp_mask) << lc) + (previous_byte >> (8 - lc)), taken in one go
  // as k << 10 = ((position << 8 | previous_byte) << (lc + 2)) & ((2^(lc + lp) - 1) << 10): the
  // position bits land above the byte's lc top bits, and the coder's byte offset is then
  // 3 * (k << 10). Shift and mask share one register: a variable shift uses bits 0..4 only, the
  // mask starts at bit 10, and lc + 2 has no bit at or above bit lc + 2, below which the shifted
  // value is 0, so the AND clears the shift amount again.
  std::uint32_t literal_select = (((1u << (lc + lp)) - 1) << 10) | (lc + 2);
  std::uint32_t state64 = 0;
  std::uint32_t rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
  std::uint32_t position = 0;
  std::uint32_t previous_byte = 0;

  // Invariant of every read of out[position - rep0]: 1 <= rep0 <= position. rep0 starts at 1 and
  // takes only distances that passed the check below at a position no greater than today's; a
  // matched literal needs state >= 7, reached only after a match or short rep, so position >= 1;
  // a short rep is refused at position 0.
  while (position < size) {
    const std::uint32_t pos_state = position & pb_mask;
    std::uint32_t bit;
    if (!decode_bit(rc, at_offset(probs + kIsMatch, state64 + 4 * pos_state), bit)) {
      return lzma_result::data_error;
    }

    if (bit == 0) {
      // Opaque here, so that the compiler keeps the two halves in one register rather than
      // two (the empty asm costs no instruction).
      asm("" : "+r"(literal_select));
      const std::uint32_t k10 = (((position << 8) | previous_byte) << (literal_select & 31)) &
                                literal_select;
      // Opaque sum, so that probs + kLiteral does not take a register of its own.
      std::uint32_t coder_offset = k10 + 2 * k10 + kLiteral * sizeof(probability);
      asm("" : "+r"(coder_offset));
      probability* const coder = at_offset(probs, coder_offset);
      // The symbol is kept as 4 * (bits so far behind a leading 1), a byte offset into the coder.
      std::uint32_t symbol4 = 4;
      if (state64 >= S(7)) {
        // Matched literal: while the bits agree with those of the byte at rep0, use the
        // coder's upper 512 elements, picked by that byte's next bit (match4 holds it at
        // bit 10, that is 0x100 scaled by 4); after the first difference the rest is a plain
        // walk from the symbol reached. Testing the match bit inside each outcome of the bit
        // keeps the difference a plain branch.
        std::uint32_t match4 = static_cast<std::uint32_t>(out[position - rep0]) << 2;
        probability* const upper = coder + 0x100;
        // Two bits a turn (the same step written twice; a shared lambda costs 0.3 instructions
        // per byte on the board): eight is even, and a difference leaves the loop at once.
        do {
          {
            match4 <<= 1;
            const std::uint32_t match_bit4 = match4 & 0x400;
            std::uint32_t matched_bit;
            if (!decode_bit(rc, at_offset(upper, match_bit4 + symbol4), matched_bit)) {
              return lzma_result::data_error;
            }
            if (matched_bit == 0) {
              symbol4 = 2 * symbol4;
              if (match_bit4 != 0) {
                break;
              }
            } else {
              symbol4 = 2 * symbol4 + 4;
              if (match_bit4 == 0) {
                break;
              }
            }
          }
          {
            match4 <<= 1;
            const std::uint32_t match_bit4 = match4 & 0x400;
            std::uint32_t matched_bit;
            if (!decode_bit(rc, at_offset(upper, match_bit4 + symbol4), matched_bit)) {
              return lzma_result::data_error;
            }
            if (matched_bit == 0) {
              symbol4 = 2 * symbol4;
              if (match_bit4 != 0) {
                break;
              }
            } else {
              symbol4 = 2 * symbol4 + 4;
              if (match_bit4 == 0) {
                break;
              }
            }
          }
        } while (symbol4 < 0x400);
      }
      // The plain bits two at a time, so the end test comes every other bit. An odd number is
      // left when the leading 1 of symbol4 stands at an even bit (clz even): one bit first.
      // (After eight matched bits symbol4 is 0x400..0x7FC, clz 21: nothing is left.)
      if ((__builtin_clz(symbol4) & 1) == 0) {
        if (!decode_bit(rc, at_offset(coder, symbol4), [&]() LZMA_LAMBDA { symbol4 = 2 * symbol4; },
                        [&]() LZMA_LAMBDA { symbol4 = 2 * symbol4 + 4; })) {
          return lzma_result::data_error;
        }
      }
      while (symbol4 < 0x400) {
        if (!decode_bit(rc, at_offset(coder, symbol4), [&]() LZMA_LAMBDA { symbol4 = 2 * symbol4; },
                        [&]() LZMA_LAMBDA { symbol4 = 2 * symbol4 + 4; })) {
          return lzma_result::data_error;
        }
        if (!decode_bit(rc, at_offset(coder, symbol4), [&]() LZMA_LAMBDA { symbol4 = 2 * symbol4; },
                        [&]() LZMA_LAMBDA { symbol4 = 2 * symbol4 + 4; })) {
          return lzma_result::data_error;
        }
      }
      const std::uint32_t symbol = (symbol4 >> 2) & 0xFF;
      previous_byte = symbol;
      out[position++] = static_cast<std::uint8_t>(symbol);
      state64 = state_after_literal(state64);
      continue;
    }

    probability* len_coder;
    bool simple_match;
    const std::uint32_t state4 = state64 >> 4;
    if (!decode_bit(rc, at_offset(opaque(probs), state4) + kIsRep, bit)) {
      return lzma_result::data_error;
    }
    if (bit == 0) {
      simple_match = true;
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      len_coder = probs + kLenCoder;
      state64 = state_after_match(state64);
    } else {
      simple_match = false;
      if (!decode_bit(rc, at_offset(opaque(probs), state4) + kIsRepG0, bit)) {
        return lzma_result::data_error;
      }
      if (bit == 0) {
        if (!decode_bit(rc, at_offset(probs + kIsRep0Long, state64 + 4 * pos_state),
                        bit)) {
          return lzma_result::data_error;
        }
        if (bit == 0) {
          // Short rep: one byte from rep0, which needs a byte behind us.
          if (position == 0) {
            return lzma_result::data_error;
          }
          state64 = state_after_short_rep(state64);
          previous_byte = out[position - rep0];
          out[position++] = static_cast<std::uint8_t>(previous_byte);
          continue;
        }
      } else {
        if (!decode_bit(rc, at_offset(probs + kIsRepG1, state4), bit)) {
          return lzma_result::data_error;
        }
        std::uint32_t distance;
        if (bit == 0) {
          distance = rep1;
        } else {
          if (!decode_bit(rc, at_offset(probs + kIsRepG2, state4), bit)) {
            return lzma_result::data_error;
          }
          if (bit == 0) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      len_coder = probs + kRepLenCoder;
      state64 = state_after_rep(state64);
    }

    // Length code 0..271: low 0..7, mid 8..15, high 16..271; the match copies 2 more.
    std::uint32_t length = 0;
    probability* tree = len_coder + kLow + pos_state * 8;
    unsigned tree_bits = 3;
    if (!decode_bit(rc, len_coder + kChoice, bit)) {
      return lzma_result::data_error;
    }
    if (bit != 0) {
      if (!decode_bit(rc, len_coder + kChoice2, bit)) {
        return lzma_result::data_error;
      }
      if (bit == 0) {
        tree = len_coder + kMid + pos_state * 8;
        length = 8;
      } else {
        tree = len_coder + kHigh;
        tree_bits = 8;
        length = 16;
      }
    }
    std::uint32_t value;
    if (!decode_bit_tree(rc, tree, tree_bits, value)) {
      return lzma_result::data_error;
    }
    length += value;

    if (simple_match) {
      std::uint32_t pos_slot;
      const std::uint32_t len_state = length < 3 ? length : 3;
      if (!decode_bit_tree(rc, probs + kPosSlot + len_state * 64, 6, pos_slot)) {
        return lzma_result::data_error;
      }
      std::uint32_t distance = pos_slot;
      if (pos_slot >= 4) {
        unsigned bits = (pos_slot >> 1) - 1;
        probability* reverse_tree;
        if (pos_slot < 14) {
          distance = (2 | (pos_slot & 1)) << bits;
          // The slot's block: its node m is SpecPos element distance - pos_slot - 1 + m.
          reverse_tree = probs + kSpecPos + distance - pos_slot - 1;
        } else {
          // The direct bits are shifted in below the slot's two top bits, then the four Align
          // bits below them: ((2 + (pos_slot & 1)) << (bits - 4) | direct) << 4.
          distance = 2 | (pos_slot & 1);
          if (!decode_direct_bits(rc, bits - 4, distance)) {
            return lzma_result::data_error;
          }
          distance <<= 4;
          reverse_tree = probs + kAlign;
          bits = 4;
        }
        if (!decode_reverse_bit_tree(rc, reverse_tree, bits, distance)) {
          return lzma_result::data_error;
        }
      }
      rep0 = distance + 1;
      // Distance code 0xFFFFFFFF (pos_slot 63, every further bit 1) is the end marker.
      if (rep0 == 0) {
        break;
      }
    }

    // The only bound on match reads: rep0 == position copies from the kernel area's first byte.
    if (rep0 > position) {
      return lzma_result::data_error;
    }

    // The loop test guarantees position < size, so at least one byte is copied; the match is
    // cut at unpacked_size. Byte by byte, each read after the previous write, so a distance
    // below the length repeats the last rep0 bytes.
    std::uint32_t count = length + 2;
    if (count > size - position) {
      count = size - position;
    }
    std::uint8_t* dst = out + position;
    const std::uint8_t* src = dst - rep0;
    std::uint8_t* const dst_end = dst + count;
    position += count;
    if (count & 1) {
      previous_byte = *src++;
      *dst++ = static_cast<std::uint8_t>(previous_byte);
    }
    // Two bytes a turn, each read after the write before it.
    while (dst != dst_end) {
      dst[0] = src[0];
      previous_byte = src[1];
      dst[1] = static_cast<std::uint8_t>(previous_byte);
      src += 2;
      dst += 2;
    }
  }

  return range_decoder_finish(rc) ? lzma_result::success : lzma_result::data_error;
}
