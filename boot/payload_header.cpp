#include "boot/payload_header.h"

#include "boot/loader_vars.h"
#include "image/layout.h"

namespace {
constexpr std::uint32_t kPropertiesLimit = 9 * 5 * 5;  // lc < 9, lp < 5, pb < 5
constexpr std::uint32_t kHeaderSize = 13;
constexpr std::uint32_t kLastLowSizeByte = 8;  // the top byte of the low half of the unpacked size
}  // namespace

std::uint32_t payload_read_byte() {
  --payload_remaining;
  const std::uint32_t byte = *reinterpret_cast<const std::uint8_t*>(payload_cursor);
  ++payload_cursor;
  return byte;
}

header_result read_payload_header() {
  payload_cursor = reinterpret_cast<machine_word>(PAYLOAD_START);
  payload_remaining = static_cast<std::uint32_t>(PAYLOAD_END - PAYLOAD_START);

  // The properties byte, then one loop over the other 12. Every byte is shifted into `size` from
  // the top, so after byte 8 it holds exactly bytes 5..8 (the low half of the unpacked size); the
  // dictionary size before them has been shifted out, and the high half after them is dropped.
  const std::uint32_t properties = payload_read_byte();
  std::uint32_t size = 0;
  for (std::uint32_t left = kHeaderSize - 1; left != 0; --left) {
    size = (size >> 8) | (payload_read_byte() << 24);
    if (left == kHeaderSize - kLastLowSizeByte) unpacked_size = size;
  }

  if (properties >= kPropertiesLimit) return header_result::bad_properties;
  const std::uint32_t pb = properties / 45;
  const std::uint32_t rest = properties % 45;
  lzma_decoder_state.lc = rest % 9;
  lzma_decoder_state.lp = rest / 9;
  lzma_decoder_state.pb = pb;
  return header_result::accepted;
}
