// What the tests of the wrapper, the payload maker and mkimage share: a reader of the delivered
// file of its own (not the writer's constants) that checks every field against the format, a
// reference decoder, and whole-file access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const Bytes& file, std::size_t offset);
std::uint16_t be16(const Bytes& file, std::size_t offset);

// Every byte of the delivered file for `image` (S bytes), as the format lays it down.
void expect_delivered_file(const Bytes& file, const Bytes& image);

// Something like code: repeats at varying distances, with noise, so every kind of packet occurs.
Bytes kernel_like(std::size_t size);

// Decodes an LZMA-alone stream with liblzma; the whole stream must be consumed.
Bytes alone_decode(const Bytes& stream);

Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);

}  // namespace velmora::test
