// Host throughput of lzma_decode against liblzma on the same LZMA-alone streams, decoded into
// memory in one run. Prints MB/s of output and the ratio; asserts nothing about time.
//   lzma_bench [input ...]   default input: six libraries of the cross toolchain, concatenated
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boot/loader_vars.h"
#include "image/layout.h"
#include "lzma/lzma_decode.h"
#include "tests/lzma/decode_harness.h"
#include "tests/lzma/test_data.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Best of `rounds` timings of fn(), in seconds.
template <typename F>
double best_time(int rounds, F fn) {
  // The starting value is larger than any real timing, so the first round replaces it. With
  // `rounds` of zero or less, fn never runs and 1e9 comes back.
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = clock_type::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
  }
  return best;
}

// lzma_decode takes its input, output and state through globals, so each of them is set again here
// on every call and each timed round starts from the same point. The LZMA-alone header is 13 bytes
// (properties, dictionary size, unpacked size), which is why the payload begins at offset 13. The
// output size comes from `out`, not from the header.
bool decode_ours(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& out,
                 std::vector<std::uint32_t>& workspace) {
  const unsigned props = file[0];
  payload_cursor = reinterpret_cast<machine_word>(file.data() + 13);
  payload_remaining = static_cast<std::uint32_t>(file.size() - 13);
  // The properties byte is (pb * 5 + lp) * 9 + lc. For lc=3, lp=0, pb=2 it is 93, and 93 % 9 = 3,
  // (93 / 9) % 5 = 0 and 93 / 45 = 2 give the three values back.
  lzma_decoder_state = {props % 9, (props / 9) % 5, props / 45, 0};
  unpacked_size = static_cast<std::uint32_t>(out.size());
  kernel_load_address = reinterpret_cast<machine_word>(out.data());
  LZMA_WORKSPACE = workspace.data();
  return lzma_decode() == lzma_result::success;
}

bool decode_liblzma(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) return false;
  strm.next_in = file.data();
  strm.avail_in = file.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  // A full output buffer is required in either case, so a stream that ends early counts as a
  // failure even when liblzma itself reports no error.
  const bool ok = (ret == LZMA_STREAM_END || ret == LZMA_OK) && strm.avail_out == 0;
  lzma_end(&strm);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) inputs.emplace_back(argv[i]);
  if (inputs.empty()) {
    for (const char* name : {"libc.so.6", "libgomp.so.1.0.0", "libgcc_s.so.1", "ld.so.1", "libstdc++.so.6.0.30",
                             "libm.so.6"})
      inputs.push_back(std::string("/usr/mips-linux-gnu/lib/") + name);
  }
  std::vector<std::uint8_t> data;
  for (const std::string& path : inputs) {
    const std::vector<std::uint8_t> part = lzma_test::read_file(path);
    data.insert(data.end(), part.begin(), part.end());
  }
  std::printf("payload: %zu bytes from %zu file(s)\n", data.size(), inputs.size());

  struct setting {
    unsigned lc, lp, pb;
  };
  for (const setting s : {setting{1, 2, 2}, setting{3, 0, 2}}) {
    const std::vector<std::uint8_t> file = lzma_test::lzma_alone_encode(data, s.lc, s.lp, s.pb, false);
    std::vector<std::uint8_t> ours(data.size()), theirs(data.size());
    // The size is counted in 32-bit words. Both settings have lc + lp = 3, so each gets 1846 + 768
    // * 8 = 7990 words.
    std::vector<std::uint32_t> workspace(1846 + (768u << (s.lc + s.lp)));

    // Both decoders must reproduce the input before anything is timed. The timed lambdas below
    // drop the result, so this is where a wrong decode is noticed.
    if (!decode_ours(file, ours, workspace) || ours != data) {
      std::printf("lc=%u lp=%u pb=%u: lzma_decode did not reproduce the input\n", s.lc, s.lp, s.pb);
      return 1;
    }
    if (!decode_liblzma(file, theirs) || theirs != data) {
      std::printf("lc=%u lp=%u pb=%u: liblzma did not reproduce the input\n", s.lc, s.lp, s.pb);
      return 1;
    }
    // Alternate the two so that both see the same machine state; best of several rounds.
    double t_ours = 1e9, t_theirs = 1e9;
    for (int round = 0; round < 5; ++round) {
      t_ours = std::min(t_ours, best_time(1, [&] { decode_ours(file, ours, workspace); }));
      t_theirs = std::min(t_theirs, best_time(1, [&] { decode_liblzma(file, theirs); }));
    }
    // Speed is measured on unpacked bytes, in units of 10^6. The printed ratio is liblzma's time
    // over lzma_decode's, so a value above 1 means lzma_decode was faster.
    const double mb = static_cast<double>(data.size()) / 1e6;
    std::printf("lc=%u lp=%u pb=%u, stream %zu bytes: lzma_decode %.1f MB/s, liblzma %.1f MB/s, ratio %.2f\n", s.lc,
                s.lp, s.pb, file.size(), mb / t_ours, mb / t_theirs, t_theirs / t_ours);
  }
  return 0;
}
