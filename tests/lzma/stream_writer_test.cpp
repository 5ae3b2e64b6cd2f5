// The writer is checked against real decoders (liblzma where lc + lp <= 4, lzma_alone elsewhere),
// so the edge-case fixtures built with it are real LZMA; the same streams then go through
// lzma_decode for every lc/lp/pb corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/lzma/decode_harness.h"
#include "tests/lzma/stream_writer.h"
#include "tests/lzma/test_data.h"

namespace lzma_test {
namespace {

struct props {
  unsigned lc, lp, pb;
  bool end_marker;
};

// A random but valid mix of every packet kind, biased towards short matches and nearby
// distances, with some far ones (direct bits and the Align tree).
void random_packets(stream_writer& w, std::uint32_t seed, std::size_t target) {
  std::uint32_t x = seed * 2654435761u + 7;
  auto next = [&x](std::uint32_t n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % n;
  };
  auto length = [&]() -> std::uint32_t {
    switch (next(4)) {
      case 0: return 2 + next(8);
      case 1: return 10 + next(8);
      case 2: return 18 + next(256);
      default: return 2 + next(3);
    }
  };
  while (w.expected_output().size() < target) {
    const auto position = static_cast<std::uint32_t>(w.expected_output().size());
    const std::uint32_t kind = position == 0 ? 0 : next(10);
    if (kind < 4) {
      // Literals: random, or a near copy, so matched literals agree for a few bits.
      const std::uint8_t byte = position == 0 || next(2) ? static_cast<std::uint8_t>(next(256))
                                                          : w.expected_output()[position - 1] ^ (1u << next(8));
      w.literal(byte);
    } else if (kind < 7) {
      const std::uint32_t distance = next(4) == 0 ? 1 + next(position) : 1 + next(std::min(position, 300u));
      w.match(distance - 1, length());
    } else if (kind < 9) {
      w.rep(next(4), length());
    } else {
      w.short_rep();
    }
  }
}

class writer_against_real_decoders : public testing::TestWithParam<props> {};

TEST_P(writer_against_real_decoders, agree_on_random_packets) {
  const props p = GetParam();
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    stream_writer w(p.lc, p.lp, p.pb);
    random_packets(w, seed + 10 * p.lc + 100 * p.lp, 20000);
    if (p.end_marker) w.end_marker();
    const std::vector<std::uint8_t> expected = w.expected_output();
    const std::vector<std::uint8_t> stream = w.finish();

    std::vector<std::uint8_t> file = alone_header(p.lc, p.lp, p.pb, 1u << 26,
                                                  p.end_marker ? UINT64_MAX : expected.size());
    file.insert(file.end(), stream.begin(), stream.end());
    std::vector<std::uint8_t> reference;
    if (p.lc + p.lp <= 4) {
      ASSERT_TRUE(liblzma_alone_decode(file, reference)) << "seed " << seed;
    } else {
      ASSERT_TRUE(lzma_alone_decode(file, reference)) << "seed " << seed;
    }
    ASSERT_TRUE(reference == expected) << "seed " << seed;

    const decode_run run =
        run_decoder(stream, p.lc, p.lp, p.pb, static_cast<std::uint32_t>(expected.size()));
    EXPECT_EQ(run.result, lzma_result::success);
    EXPECT_TRUE(run.kernel == expected) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(corners, writer_against_real_decoders,
                         testing::Values(props{0, 0, 0, false}, props{3, 0, 2, true}, props{1, 2, 2, false},
                                         props{0, 4, 4, true}, props{4, 0, 1, false}, props{8, 0, 0, true},
                                         props{8, 4, 4, false}, props{6, 3, 3, true}));

}  // namespace
}  // namespace lzma_test
