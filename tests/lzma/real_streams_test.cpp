// Streams from real encoders decode to exactly their input, across lc/lp/pb and kinds of data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/lzma/decode_harness.h"
#include "tests/lzma/test_data.h"

namespace lzma_test {
namespace {

// One encoder run: the input's kind and length, the model properties, and whether to ask for an
// end marker. The liblzma suite does not pass end_marker to its encoder; there it only adds _eos
// to the test name.
struct real_case {
  data_kind kind;
  std::size_t size;
  unsigned lc, lp, pb;
  bool end_marker;
};

// gtest needs distinct names made of letters, digits and underscores. The two empty mips cases
// differ only in the marker, so without the suffix mips_0_lc3lp0pb2 would appear twice.
std::string case_name(const testing::TestParamInfo<real_case>& info) {
  const real_case& c = info.param;
  return std::string(kind_name(c.kind)) + "_" + std::to_string(c.size) + "_lc" + std::to_string(c.lc) + "lp" +
         std::to_string(c.lp) + "pb" + std::to_string(c.pb) + (c.end_marker ? "_eos" : "");
}

// Takes a whole LZMA-alone file, where one properties byte, four bytes of dictionary size and
// eight of unpacked size precede the stream. Only the properties are used from that header; the
// size given to the decoder is that of input.
void expect_decodes_to(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& input) {
  // The kernel area is one byte larger than the data: that byte must keep its canary.
  const auto size = static_cast<std::uint32_t>(input.size());
  const std::vector<std::uint8_t> stream(file.begin() + 13, file.end());
  const unsigned props = file[0];
  // The properties byte is lc + 9 * lp + 45 * pb, so 109 splits into lc = 109 % 9 = 1, lp = 12 % 5
  // = 2 and pb = 109 / 45 = 2.
  decode_run run = run_decoder(stream, props % 9, (props / 9) % 5, props / 45, size, input.size() + 1);
  ASSERT_EQ(run.result, lzma_result::success);
  EXPECT_TRUE(run.inputs_unchanged);
  EXPECT_TRUE(run.workspace_word_set);
  EXPECT_EQ(run.kernel.back(), kKernelCanary);
  // The canary has to go before the comparison: std::mismatch takes its length from the first
  // range, so the extra byte would make it read past the end of input.
  run.kernel.pop_back();
  // Compare without letting gtest print megabytes.
  const auto mismatch = std::mismatch(run.kernel.begin(), run.kernel.end(), input.begin());
  EXPECT_TRUE(mismatch.first == run.kernel.end()) << "first difference at byte " << (mismatch.first - run.kernel.begin());
  EXPECT_EQ(run.workspace.back(), kWorkspaceCanary);
}

class lzma_alone_streams : public testing::TestWithParam<real_case> {};

TEST_P(lzma_alone_streams, decode_to_their_input) {
  const real_case& c = GetParam();
  // lp and pb stay below 5, so each lc/lp/pb triple gets a seed of its own: 1, 2, 2 gives 25 + 10
  // + 2 + 1 = 38.
  const std::vector<std::uint8_t> input = make_data(c.kind, c.size, c.lc * 25 + c.lp * 5 + c.pb + 1);
  const std::vector<std::uint8_t> file = lzma_alone_encode(input, c.lc, c.lp, c.pb, c.end_marker);
  // expect_decodes_to reads the properties from the file, so it would still pass if the encoder
  // had ignored an option. This check catches that.
  ASSERT_EQ(file[0], c.lc + 9 * c.lp + 45 * c.pb);
  expect_decodes_to(file, input);
}

// The properties run from 0 to 224, the largest valid byte, and include sums lc + lp above 4,
// which the liblzma suite below cannot cover.
INSTANTIATE_TEST_SUITE_P(
    all_properties, lzma_alone_streams,
    testing::Values(
        real_case{data_kind::mips_code, 0, 3, 0, 2, false}, real_case{data_kind::mips_code, 0, 3, 0, 2, true},
        real_case{data_kind::text, 1, 0, 0, 0, false}, real_case{data_kind::random, 1, 8, 4, 4, true},
        real_case{data_kind::mips_code, 2'000'000, 1, 2, 2, false},
        real_case{data_kind::mips_code, 300'000, 1, 2, 2, true},
        real_case{data_kind::mips_code, 300'000, 0, 0, 0, false},
        real_case{data_kind::mips_code, 300'000, 8, 4, 4, true},
        real_case{data_kind::mips_code, 200'000, 8, 0, 0, false},
        real_case{data_kind::mips_code, 200'000, 0, 4, 4, true},
        real_case{data_kind::text, 200'000, 3, 0, 2, false}, real_case{data_kind::text, 200'000, 4, 3, 1, true},
        real_case{data_kind::text, 100'000, 2, 1, 3, false}, real_case{data_kind::text, 100'000, 5, 2, 0, true},
        real_case{data_kind::text, 100'000, 6, 1, 2, false}, real_case{data_kind::text, 100'000, 7, 3, 4, true},
        real_case{data_kind::zeros, 1'000'000, 3, 0, 2, false}, real_case{data_kind::zeros, 70'000, 8, 4, 4, true},
        real_case{data_kind::random, 200'000, 3, 0, 2, false}, real_case{data_kind::random, 50'000, 0, 0, 4, true},
        real_case{data_kind::mips_code, 4097, 1, 1, 1, false}, real_case{data_kind::mips_code, 77, 3, 2, 1, true}),
    case_name);

class liblzma_streams : public testing::TestWithParam<real_case> {};

// liblzma's LZMA-alone encoder records no size and always ends with the end marker: the decoder
// is given the true size, so both ends of the loop meet.
TEST_P(liblzma_streams, decode_to_their_input) {
  const real_case& c = GetParam();
  const std::vector<std::uint8_t> input = make_data(c.kind, c.size, 7 + c.lc);
  const std::vector<std::uint8_t> file = liblzma_alone_encode(input, c.lc, c.lp, c.pb);
  expect_decodes_to(file, input);
}

// liblzma takes lc + lp up to 4 only; the pairs 4/0, 0/4, 2/2 and 3/1 sit exactly on that limit.
INSTANTIATE_TEST_SUITE_P(
    lc_lp_up_to_4, liblzma_streams,
    testing::Values(real_case{data_kind::mips_code, 0, 3, 0, 2, true},
                    real_case{data_kind::mips_code, 1, 0, 0, 0, true},
                    real_case{data_kind::mips_code, 3'000'000, 1, 2, 2, true},
                    real_case{data_kind::text, 300'000, 4, 0, 4, true},
                    real_case{data_kind::text, 100'000, 0, 4, 0, true},
                    real_case{data_kind::random, 100'000, 2, 2, 3, true},
                    real_case{data_kind::zeros, 500'000, 3, 1, 1, true}),
    case_name);

}  // namespace
}  // namespace lzma_test
