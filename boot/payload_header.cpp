#include "boot/payload_header.h"

#include "boot/loader_vars.h"
#include "image/layout.h"

namespace {
constexpr std::uint32_t kPropertiesLimit = 9 * 5 * 5;  // lc < 9, lp < 5, pb < 5
constexpr int kDictionarySizeBytes = 4;
constexpr int kUnpackedSizeBytes = 4;  // each half of the 64-bit size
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

  const std::uint32_t properties = payload_read_byte();
  for (int i = 0; i < kDictionarySizeBytes; ++i) payload_read_byte();
  std::uint32_t size = 0;
  for (int shift = 0; shift < 8 * kUnpackedSizeBytes; shift += 8) size |= payload_read_byte() << shift;
  unpacked_size = size;
  for (int i = 0; i < kUnpackedSizeBytes; ++i) payload_read_byte();  // high half: never used

  if (properties >= kPropertiesLimit) return header_result::bad_properties;
  const std::uint32_t pb = properties / 45;
  const std::uint32_t rest = properties % 45;
  lzma_decoder_state.lc = rest % 9;
  lzma_decoder_state.lp = rest / 9;
  lzma_decoder_state.pb = pb;
  return header_result::accepted;
}
