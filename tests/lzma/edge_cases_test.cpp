// The decoder's exits and edges, on streams made by the test-side writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "image/memory_map.h"
#include "tests/lzma/decode_harness.h"
#include "tests/lzma/stream_writer.h"

namespace lzma_test {
namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The kernel area of `capacity` bytes holding `written` and the canary behind it.
std::vector<std::uint8_t> area(const std::vector<std::uint8_t>& written, std::size_t capacity) {
  std::vector<std::uint8_t> out(written);
  out.resize(capacity, kKernelCanary);
  return out;
}

bool all_initial(const decode_run& run) {
  for (std::size_t i = 0; i + 1 < run.workspace.size(); ++i) {
    if (run.workspace[i] != 1024) return false;
  }
  return run.workspace.back() == kWorkspaceCanary;
}

// --- streams too short to start, and the workspace they leave ---------------------------------

TEST(lzma_decode_start, fewer_than_five_bytes_is_a_data_error_even_for_size_zero) {
  for (std::size_t n = 0; n < 5; ++n) {
    for (std::uint32_t size : {0u, 16u}) {
      const decode_run run = run_decoder(std::vector<std::uint8_t>(n, 0), 3, 0, 2, size, 16);
      EXPECT_EQ(run.result, lzma_result::data_error) << n << " bytes, size " << size;
      EXPECT_EQ(run.kernel, area({}, 16));
      EXPECT_TRUE(all_initial(run));
      EXPECT_TRUE(run.workspace_word_set);
      EXPECT_TRUE(run.inputs_unchanged);
    }
  }
}

struct workspace_case {
  unsigned lc, lp;
  std::size_t elements;
};

class workspace_size : public testing::TestWithParam<workspace_case> {};

// Five bytes and size 0: nothing is decoded, so the workspace is exactly as initialised, every
// element at 1024 up to the last one and the word behind it untouched.
TEST_P(workspace_size, five_bytes_and_size_zero_leave_the_initialised_workspace) {
  const workspace_case c = GetParam();
  const decode_run run = run_decoder({0x00, 0x12, 0x34, 0x56, 0x78}, c.lc, c.lp, 4, 0, 8);
  EXPECT_EQ(run.result, lzma_result::success);
  ASSERT_EQ(run.workspace.size(), c.elements + 1);
  EXPECT_TRUE(all_initial(run));
  EXPECT_TRUE(run.workspace_word_set);
  EXPECT_EQ(run.kernel, area({}, 8));
}

INSTANTIATE_TEST_SUITE_P(lc_plus_lp, workspace_size,
                         testing::Values(workspace_case{0, 0, 2614}, workspace_case{3, 0, 7990},
                                         workspace_case{1, 2, 7990}, workspace_case{8, 4, 3147574}));

TEST(lzma_decode_start, size_above_the_kernel_area_is_refused_before_any_byte) {
  stream_writer w(3, 0, 2);
  w.literals("abc");
  const std::vector<std::uint8_t> stream = w.finish();
  const decode_run run = run_decoder(stream, 3, 0, 2, MAX_UNPACKED_SIZE + 1);
  EXPECT_EQ(run.result, lzma_result::data_error);
  EXPECT_EQ(run.kernel[0], kKernelCanary);
  EXPECT_TRUE(all_initial(run));
  EXPECT_TRUE(run.workspace_word_set);
}

// --- packet sequences with their exact result and kernel area ---------------------------------

struct packet_case {
  const char* name;
  std::function<void(stream_writer&)> packets;
  std::uint32_t size;
  lzma_result result;
  std::string written;  // the kernel area's first bytes; the rest keeps the canary
};

class packet_sequences : public testing::TestWithParam<packet_case> {};

TEST_P(packet_sequences, give_their_result_and_bytes) {
  const packet_case& c = GetParam();
  for (unsigned pb : {0u, 2u}) {
    stream_writer w(3, 0, pb);
    c.packets(w);
    const std::vector<std::uint8_t> stream = w.finish();
    const std::size_t capacity = c.size + 8;
    const decode_run run = run_decoder(stream, 3, 0, pb, c.size, capacity);
    EXPECT_EQ(run.result, c.result) << "pb " << pb;
    EXPECT_EQ(run.kernel, area(bytes(c.written), capacity)) << "pb " << pb;
    EXPECT_TRUE(run.workspace_word_set);
    EXPECT_TRUE(run.inputs_unchanged);
  }
}

const std::string kX273(274, 'x');

INSTANTIATE_TEST_SUITE_P(
    edges, packet_sequences,
    testing::Values(
        packet_case{"match_first", [](stream_writer& w) { w.match(0, 2); }, 10, lzma_result::data_error, ""},
        packet_case{"rep0_match_first", [](stream_writer& w) { w.rep(0, 5); }, 10, lzma_result::data_error, ""},
        packet_case{"rep3_match_first", [](stream_writer& w) { w.rep(3, 2); }, 10, lzma_result::data_error, ""},
        packet_case{"short_rep_first", [](stream_writer& w) { w.short_rep(); }, 10, lzma_result::data_error, ""},
        packet_case{"end_marker_first", [](stream_writer& w) { w.end_marker(); }, 10, lzma_result::success, ""},
        packet_case{"end_marker_early",
                    [](stream_writer& w) {
                      w.literals("hello");
                      w.end_marker();
                    },
                    20, lzma_result::success, "hello"},
        packet_case{"rep0_equal_to_position",
                    [](stream_writer& w) {
                      w.literals("abc");
                      w.match(2, 4);
                    },
                    7, lzma_result::success, "abcabca"},
        packet_case{"rep0_one_above_position",
                    [](stream_writer& w) {
                      w.literals("abc");
                      w.match(3, 2);
                    },
                    10, lzma_result::data_error, "abc"},
        packet_case{"distance_code_0xfffffffe",
                    [](stream_writer& w) {
                      w.literals("ab");
                      w.match(0xFFFFFFFE, 2);
                    },
                    10, lzma_result::data_error, "ab"},
        packet_case{"match_cut_at_unpacked_size",
                    [](stream_writer& w) {
                      w.literal('x');
                      w.match(0, 273);
                    },
                    11, lzma_result::success, "xxxxxxxxxxx"},
        packet_case{"longest_match_at_distance_one",
                    [](stream_writer& w) {
                      w.literal('x');
                      w.match(0, 273);
                    },
                    274, lzma_result::success, kX273},
        packet_case{"size_zero_decodes_nothing", [](stream_writer& w) { w.literals("abc"); }, 0,
                    lzma_result::success, ""},
        packet_case{"short_rep_and_rep1_twice",
                    [](stream_writer& w) {
                      w.literals("abcdefgh");
                      w.match(1, 2);
                      w.match(4, 3);
                      w.short_rep();
                      w.rep(1, 2);
                      w.rep(1, 2);
                    },
                    18, lzma_result::success, "abcdefghghfghghggh"},
        packet_case{"matched_literals",
                    [](stream_writer& w) {
                      w.literal('a');
                      w.match(0, 2);
                      w.literal(0xE1);  // against 'a' (0x61): differs at the first bit
                      w.match(0, 2);
                      w.literal(0xE3);  // against 0xE1: differs at the seventh bit
                      w.match(0, 2);
                      w.literal(0xE3);  // equals the match byte: all eight bits agree
                    },
                    10, lzma_result::success, "aaa\xE1\xE1\xE1\xE3\xE3\xE3\xE3"}),
    [](const testing::TestParamInfo<packet_case>& info) { return std::string(info.param.name); });

// --- the finish rule -----------------------------------------------------------------------------

// Literals until the decoder's range ends below 2^24 (or at/above it): the writer's flush then
// holds exactly one byte that the decoder never reads (or none).
std::vector<std::uint8_t> stream_ending_with(bool range_below, std::vector<std::uint8_t>& output) {
  for (std::uint32_t seed = 1; seed < 10000; ++seed) {
    stream_writer w(3, 0, 2);
    std::uint32_t x = seed;
    for (int i = 0; i < 40; ++i) {
      x = x * 1103515245 + 12345;
      w.literal(static_cast<std::uint8_t>(x >> 16));
    }
    if ((w.decoder_range() < (1u << 24)) == range_below) {
      output = w.expected_output();
      return w.finish();
    }
  }
  ADD_FAILURE() << "no stream found";
  return {};
}

TEST(lzma_decode_finish, range_below_2_24_needs_a_byte_left_but_never_reads_it) {
  std::vector<std::uint8_t> output;
  std::vector<std::uint8_t> stream = stream_ending_with(true, output);
  const auto size = static_cast<std::uint32_t>(output.size());

  decode_run run = run_decoder(stream, 3, 0, 2, size);
  EXPECT_EQ(run.result, lzma_result::success);
  EXPECT_EQ(run.kernel, output);

  // Any value in the byte left over: it is not read.
  stream.back() ^= 0xFF;
  run = run_decoder(stream, 3, 0, 2, size);
  EXPECT_EQ(run.result, lzma_result::success);
  EXPECT_EQ(run.kernel, output);

  // Without it, every byte is still written, but the stream was cut short.
  stream.pop_back();
  run = run_decoder(stream, 3, 0, 2, size);
  EXPECT_EQ(run.result, lzma_result::data_error);
  EXPECT_EQ(run.kernel, output);
}

TEST(lzma_decode_finish, range_at_2_24_or_more_succeeds_with_no_byte_left) {
  std::vector<std::uint8_t> output;
  std::vector<std::uint8_t> stream = stream_ending_with(false, output);
  const auto size = static_cast<std::uint32_t>(output.size());

  decode_run run = run_decoder(stream, 3, 0, 2, size);
  EXPECT_EQ(run.result, lzma_result::success);
  EXPECT_EQ(run.kernel, output);

  // The last byte was needed: one byte less fails inside the loop, before the last literal
  // is complete.
  stream.pop_back();
  run = run_decoder(stream, 3, 0, 2, size);
  EXPECT_EQ(run.result, lzma_result::data_error);
  EXPECT_EQ(run.kernel[size - 1], kKernelCanary);
}

TEST(lzma_decode_finish, truncation_anywhere_is_a_data_error_and_keeps_the_bytes_so_far) {
  stream_writer w(1, 2, 2);
  for (int i = 0; i < 300; ++i) w.literal(static_cast<std::uint8_t>(i * 37));
  w.match(99, 40);
  w.rep(0, 30);
  const std::vector<std::uint8_t> output = w.expected_output();
  const std::vector<std::uint8_t> full = w.finish();
  const auto size = static_cast<std::uint32_t>(output.size());
  std::size_t previous_written = 0;
  for (std::size_t n = 5; n + 1 < full.size(); ++n) {
    const decode_run run = run_decoder({full.begin(), full.begin() + static_cast<long>(n)}, 1, 2, 2, size);
    ASSERT_EQ(run.result, lzma_result::data_error) << n;
    std::size_t written = 0;
    while (written < size && run.kernel[written] == output[written]) ++written;
    // What was written is a prefix of the data, nothing behind it is touched, and more input
    // never writes less.
    for (std::size_t i = written; i < size; ++i) ASSERT_EQ(run.kernel[i], kKernelCanary) << n << " " << i;
    EXPECT_GE(written, previous_written);
    previous_written = written;
  }
}

// --- the stream's outer bytes ----------------------------------------------------------------

TEST(lzma_decode_stream, first_byte_and_appended_bytes_change_nothing) {
  stream_writer w(3, 0, 2);
  w.literals("the first byte of the stream is shifted out of the code");
  w.match(3, 20);
  const std::vector<std::uint8_t> output = w.expected_output();
  const std::vector<std::uint8_t> stream = w.finish();
  const auto size = static_cast<std::uint32_t>(output.size());

  for (std::uint8_t first : {0x00, 0x01, 0x80, 0xFF}) {
    std::vector<std::uint8_t> changed(stream);
    changed[0] = first;
    const decode_run run = run_decoder(changed, 3, 0, 2, size);
    EXPECT_EQ(run.result, lzma_result::success);
    EXPECT_EQ(run.kernel, output);
  }
  std::vector<std::uint8_t> longer(stream);
  longer.insert(longer.end(), {0xFF, 0x00, 0x12});
  const decode_run run = run_decoder(longer, 3, 0, 2, size);
  EXPECT_EQ(run.result, lzma_result::success);
  EXPECT_EQ(run.kernel, output);
}

TEST(lzma_decode_stream, code_of_2_31_or_more_at_the_start_decodes) {
  // A first packet that is no literal needs code >= 2^31 at once (IsMatch bit 1 at one half):
  // the end marker is the one such packet that passes, and a signed comparison would take it
  // for a literal.
  stream_writer w(3, 0, 2);
  w.end_marker();
  const std::vector<std::uint8_t> stream = w.finish();
  ASSERT_GE(stream[1], 0x80);
  const decode_run run = run_decoder(stream, 3, 0, 2, 4);
  EXPECT_EQ(run.result, lzma_result::success);
  EXPECT_EQ(run.kernel, area({}, 4));
}

TEST(lzma_decode_stream, probabilities_settle_at_2017_and_31) {
  // lc = lp = pb = 0: every literal uses IsMatch element 0 (bit 0) and literal coder 0, whose
  // element 1 takes the literal's top bit.
  for (std::uint8_t byte : {0x00, 0xFF}) {
    stream_writer w(0, 0, 0);
    for (int i = 0; i < 400; ++i) w.literal(byte);
    const decode_run run = run_decoder(w.finish(), 0, 0, 0, 400);
    ASSERT_EQ(run.result, lzma_result::success);
    EXPECT_EQ(run.workspace[0], 2017u);
    EXPECT_EQ(run.workspace[1846 + 1], byte == 0 ? 2017u : 31u);
  }
}

}  // namespace
}  // namespace lzma_test
