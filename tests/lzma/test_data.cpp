/*
 * Produces repeatable test inputs and runs them through two independent LZMA implementations, the
 * lzma_alone program and liblzma. Inputs come from installed files, a constant or a small
 * generator, and depend only on kind, size and seed as long as those files stay the same. The
 * lzma_alone functions pass data through files in a temporary directory that lives for one call,
 * while the liblzma ones work in memory. Encoders throw on failure, since a test cannot go on
 * without its stream; decoders return false, so the test can report a refusal.
 */
#include "tests/lzma/test_data.h"

#include <lzma.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/lzma/decode_harness.h"

namespace lzma_test {
namespace {

// Reads source as a ring: 5 source bytes with skip 7 and size 6 give the bytes at 2, 3, 4, 0, 1,
// 2. An empty source must be rejected before the modulo, which would divide by zero.
std::vector<std::uint8_t> repeat_to(const std::vector<std::uint8_t>& source, std::size_t size, std::size_t skip) {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  if (source.empty()) throw std::runtime_error("empty source");
  std::size_t i = skip % source.size();
  while (out.size() < size) {
    out.push_back(source[i]);
    i = (i + 1) % source.size();
  }
  return out;
}

// Ties the directory's life to a scope, so it is removed on exceptions too. The path has no
// spaces, which matters because the commands paste it in unquoted.
struct temp_dir {
  std::string path;
  temp_dir() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char name[] = "/tmp/lzma_test.XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    path = name;
  }
  ~temp_dir() { std::system(("rm -rf " + path).c_str()); }
};

void write_file(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// These strings become part of gtest test names and so must stay plain letters, digits or
// underscores.
const char* kind_name(data_kind kind) {
  switch (kind) {
    case data_kind::mips_code: return "mips";
    case data_kind::text: return "text";
    case data_kind::zeros: return "zeros";
    case data_kind::random: return "random";
  }
  return "?";
}

std::vector<std::uint8_t> make_data(data_kind kind, std::size_t size, std::uint32_t seed) {
  switch (kind) {
    case data_kind::mips_code: {
      // Built on the first call and kept, so the libraries are read once per process however many
      // cases use them.
      static const std::vector<std::uint8_t> code = [] {
        std::vector<std::uint8_t> all = read_file("/usr/mips-linux-gnu/lib/libc.so.6");
        const std::vector<std::uint8_t> more = read_file("/usr/mips-linux-gnu/lib/libstdc++.so.6.0.30");
        all.insert(all.end(), more.begin(), more.end());
        return all;
      }();
      // The seed picks the starting offset, wrapped to the source's length: seed 38 starts from
      // 2,490,406. A slice therefore need not begin on an instruction boundary.
      return repeat_to(code, size, seed * 65537u);
    }
    case data_kind::text: {
      static const std::vector<std::uint8_t> text = [] {
        std::vector<std::uint8_t> all = read_file("/usr/share/common-licenses/GPL-3");
        const std::vector<std::uint8_t> more = read_file("/usr/share/common-licenses/LGPL-2.1");
        all.insert(all.end(), more.begin(), more.end());
        return all;
      }();
      return repeat_to(text, size, seed * 7919u);
    }
    case data_kind::zeros:
      return std::vector<std::uint8_t>(size, 0);
    case data_kind::random: {
      std::vector<std::uint8_t> out(size);
      // Xorshift stays at 0 once it is there; the + 1 keeps seed 0 away from that state.
      std::uint32_t x = seed * 2654435761u + 1;
      for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
      }
      return out;
    }
  }
  return {};
}

std::vector<std::uint8_t> lzma_alone_encode(const std::vector<std::uint8_t>& input, unsigned lc, unsigned lp,
                                            unsigned pb, bool end_marker) {
  temp_dir dir;
  write_file(dir.path + "/in", input);
  const std::string command = "lzma_alone e " + dir.path + "/in " + dir.path + "/out -lc" + std::to_string(lc) +
                              " -lp" + std::to_string(lp) + " -pb" + std::to_string(pb) +
                              (end_marker ? " -eos" : "") + " >/dev/null 2>&1";
  // A non-zero status also covers a program that could not be started. The result is read into
  // memory before dir goes away on return.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("lzma_alone e failed: " + command);
  return read_file(dir.path + "/out");
}

bool lzma_alone_decode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& output) {
  temp_dir dir;
  write_file(dir.path + "/in", file);
  const std::string command = "lzma_alone d " + dir.path + "/in " + dir.path + "/out >/dev/null 2>&1";
  // On failure output is left as it was, unlike in liblzma_alone_decode, which clears it and may
  // leave a partial result.
  if (std::system(command.c_str()) != 0) return false;
  output = read_file(dir.path + "/out");
  return true;
}

std::vector<std::uint8_t> liblzma_alone_encode(const std::vector<std::uint8_t>& input, unsigned lc, unsigned lp,
                                               unsigned pb) {
  lzma_options_lzma options;
  // The preset fills the whole structure, so the caller's properties must be set after it. A true
  // return means failure.
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma_lzma_preset");
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&strm, &options) != LZMA_OK) throw std::runtime_error("lzma_alone_encoder");
  // The encode is a single call, so the buffer must hold the whole result: 100,000 input bytes get
  // 154,096. If it were too small, lzma_code would not return LZMA_STREAM_END and the function
  // would throw.
  std::vector<std::uint8_t> out(input.size() + input.size() / 2 + 4096);
  strm.next_in = input.data();
  strm.avail_in = input.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  const std::size_t written = out.size() - strm.avail_out;
  // Released before the result is checked, so the throw below does not leak the encoder.
  lzma_end(&strm);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("liblzma encode failed");
  out.resize(written);
  return out;
}

bool liblzma_alone_decode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& output) {
  lzma_stream strm = LZMA_STREAM_INIT;
  // UINT64_MAX lifts the memory limit, so a large dictionary size in the header is not a reason
  // for refusal.
  if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) return false;
  std::vector<std::uint8_t> out(1 << 16);
  output.clear();
  strm.next_in = file.data();
  strm.avail_in = file.size();
  lzma_ret ret;
  // Each round refills the same 64 KiB buffer and appends what was written. A cut-off stream
  // cannot loop for ever: without progress liblzma soon returns LZMA_BUF_ERROR, which ends the
  // loop and yields false.
  do {
    strm.next_out = out.data();
    strm.avail_out = out.size();
    ret = lzma_code(&strm, LZMA_FINISH);
    output.insert(output.end(), out.data(), out.data() + (out.size() - strm.avail_out));
  } while (ret == LZMA_OK);
  lzma_end(&strm);
  return ret == LZMA_STREAM_END;
}

}  // namespace lzma_test
