// Inputs for the decoder tests: slices of real MIPS code, text, zeros and random bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzma_test {

enum class data_kind { mips_code, text, zeros, random };

std::vector<std::uint8_t> make_data(data_kind kind, std::size_t size, std::uint32_t seed = 1);
const char* kind_name(data_kind kind);

// Runs Debian's lzma_alone on `input` in a temporary directory; returns the .lzma file.
std::vector<std::uint8_t> lzma_alone_encode(const std::vector<std::uint8_t>& input, unsigned lc, unsigned lp,
                                            unsigned pb, bool end_marker);
// Decodes an LZMA-alone file with lzma_alone d; false when it refuses the file.
bool lzma_alone_decode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& output);

// liblzma's LZMA-alone encoder (unknown size in the header, end marker), preset 6; lc + lp <= 4.
std::vector<std::uint8_t> liblzma_alone_encode(const std::vector<std::uint8_t>& input, unsigned lc, unsigned lp,
                                               unsigned pb);
// liblzma's LZMA-alone decoder; false on any error.
bool liblzma_alone_decode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& output);

}  // namespace lzma_test
