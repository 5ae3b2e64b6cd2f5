#include "boot/payload_header.h"

#include "boot/loader_vars.h"
#include "image/layout.h"

namespace {
constexpr std::uint32_t kPropertiesLimit = 9 * 5 * 5;  // lc < 9, lp < 5, pb < 5
constexpr std::uint32_t kHeaderSize = 13;
constexpr std::uint32_t kUnpackedSizeOffset = 5;  // after the properties byte and the dictionary size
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

  // One loop over the 13 bytes: the dictionary size (bytes 1..4) and the high half of the
  // unpacked size (bytes 9..12) are read and dropped.
  std::uint32_t properties = 0;
  std::uint32_t size = 0;
  for (std::uint32_t i = 0; i < kHeaderSize; ++i) {
    const std::uint32_t byte = payload_read_byte();
    if (i == 0) properties = byte;
    const std::uint32_t size_byte = i - kUnpackedSizeOffset;  // 0..3 for the low half
    if (size_byte < 4) {
      size |= byte << (8 * size_byte);
      if (size_byte == 3) unpacked_size = size;
    }
  }

  if (properties >= kPropertiesLimit) return header_result::bad_properties;
  const std::uint32_t pb = properties / 45;
  const std::uint32_t rest = properties % 45;
  lzma_decoder_state.lc = rest % 9;
  lzma_decoder_state.lp = rest / 9;
  lzma_decoder_state.pb = pb;
  return header_result::accepted;
}
