#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "boot/loader_vars.h"
#include "boot/payload_header.h"
#include "image/layout.h"

namespace {

// A payload in a buffer of its own, with the layout points aimed at it and the variables zeroed
// as start-up leaves them.
class PayloadHeader : public ::testing::Test {
 protected:
  void load(std::vector<std::uint8_t> bytes) {
    payload = std::move(bytes);
    PAYLOAD_START = payload.data();
    PAYLOAD_END = payload.data() + payload.size();
    payload_remaining = 0;
    payload_cursor = 0;
    lzma_decoder_state = {};
    unpacked_size = 0;
  }

  static std::vector<std::uint8_t> header(std::uint8_t properties, std::array<std::uint8_t, 4> dictionary,
                                          std::array<std::uint8_t, 8> size, std::size_t stream_bytes = 7) {
    std::vector<std::uint8_t> bytes{properties};
    bytes.insert(bytes.end(), dictionary.begin(), dictionary.end());
    bytes.insert(bytes.end(), size.begin(), size.end());
    for (std::size_t i = 0; i < stream_bytes; ++i) bytes.push_back(static_cast<std::uint8_t>(0xc0 + i));
    return bytes;
  }

  void expect_window_after_header() {
    EXPECT_EQ(payload_cursor, reinterpret_cast<machine_word>(payload.data() + 13));
    EXPECT_EQ(payload_remaining, payload.size() - 13);
    EXPECT_EQ(payload_cursor + payload_remaining, reinterpret_cast<machine_word>(PAYLOAD_END));
  }

  std::vector<std::uint8_t> payload;
};

struct split_case {
  std::uint8_t properties;
  std::uint32_t lc, lp, pb;
};

TEST_F(PayloadHeader, AcceptedPropertiesSplitIntoLcLpPb) {
  for (const split_case c : {split_case{0, 0, 0, 0}, {0x5d, 3, 0, 2}, {0x6d, 1, 2, 2}, {224, 8, 4, 4},
                             {44, 8, 4, 0}, {45, 0, 0, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.properties));
    load(header(c.properties, {0, 0, 0x80, 0}, {0x10, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(read_payload_header(), header_result::accepted);
    EXPECT_EQ(lzma_decoder_state.lc, c.lc);
    EXPECT_EQ(lzma_decoder_state.lp, c.lp);
    EXPECT_EQ(lzma_decoder_state.pb, c.pb);
    EXPECT_EQ(lzma_decoder_state.probabilities, 0u) << "the workspace word is the decoder's";
    EXPECT_EQ(unpacked_size, 0x10u);
    expect_window_after_header();
  }
}

TEST_F(PayloadHeader, PropertiesOf225OrMoreAreRejectedAfterAllThirteenReads) {
  for (const std::uint8_t properties : {225, 226, 255}) {
    SCOPED_TRACE(static_cast<int>(properties));
    load(header(properties, {0, 0, 0x80, 0}, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}));
    lzma_decoder_state = {7, 7, 7, 0};
    ASSERT_EQ(read_payload_header(), header_result::bad_properties);
    EXPECT_EQ(lzma_decoder_state.lc, 7u);
    EXPECT_EQ(lzma_decoder_state.lp, 7u);
    EXPECT_EQ(lzma_decoder_state.pb, 7u);
    EXPECT_EQ(unpacked_size, 0x44332211u);
    expect_window_after_header();
  }
}

TEST_F(PayloadHeader, UnpackedSizeIsTheLowHalfWhateverTheHighHalfAndDictionaryHold) {
  struct size_case {
    std::array<std::uint8_t, 4> dictionary;
    std::array<std::uint8_t, 8> size;
    std::uint32_t expected;
  };
  for (const size_case c : {
           size_case{{0, 0, 0, 0}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0x44332211},
           size_case{{0xff, 0xff, 0xff, 0xff}, {0x10, 0, 0, 0, 1, 0, 0, 0}, 16},  // 2^32 + 16
           size_case{{0x12, 0x34, 0x56, 0x78}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0xffffffff},
           size_case{{0, 0, 0, 0}, {0x80, 0xff, 0x00, 0x9a, 0, 0, 0, 0}, 0x9a00ff80},
       }) {
    load(header(0x5d, c.dictionary, c.size));
    ASSERT_EQ(read_payload_header(), header_result::accepted);
    EXPECT_EQ(unpacked_size, c.expected);
    expect_window_after_header();
  }
}

TEST_F(PayloadHeader, ReadByteIsZeroExtendedAndMovesCursorAndCountTogether) {
  load({0x80, 0xff, 0x00, 0x7f});
  payload_cursor = reinterpret_cast<machine_word>(payload.data());
  payload_remaining = 4;
  for (const std::uint32_t expected : {128u, 255u, 0u, 127u}) {
    EXPECT_EQ(payload_read_byte(), expected);
  }
  EXPECT_EQ(payload_cursor, reinterpret_cast<machine_word>(payload.data() + 4));
  EXPECT_EQ(payload_remaining, 0u);
}

TEST_F(PayloadHeader, HeaderAloneLeavesAnEmptyWindow) {
  load(header(0, {0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, 0));
  ASSERT_EQ(read_payload_header(), header_result::accepted);
  EXPECT_EQ(payload_remaining, 0u);
  expect_window_after_header();
}

}  // namespace
