// Reads the delivered file back with a reader of its own (not the writer's constants) and checks
// every field against the format, for the tests of the wrapper and of mkimage.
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

Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);

}  // namespace velmora::test
