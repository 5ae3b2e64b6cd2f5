// Makes the awkward payloads of the boot tests from real encoder output:
//   fixture_tool set-size IN OUT REFERENCE DELTA   header's unpacked size = size of REFERENCE + DELTA
//   fixture_tool cut IN OUT N                       drop the last N bytes
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<char> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "fixture_tool: cannot read " << path << "\n";
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "fixture_tool: cannot write " << path << "\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "set-size") {
    auto bytes = read(args[1]);
    const std::uint64_t size = std::filesystem::file_size(args[3]) + std::stoull(args[4]);
    if (bytes.size() < 13) return 1;
    for (int i = 0; i < 8; ++i) bytes[5 + i] = static_cast<char>(size >> (8 * i));
    write(args[2], bytes);
    return 0;
  }
  if (args.size() == 4 && args[0] == "cut") {
    auto bytes = read(args[1]);
    const std::size_t n = std::stoull(args[3]);
    if (n > bytes.size()) return 1;
    bytes.resize(bytes.size() - n);
    write(args[2], bytes);
    return 0;
  }
  std::cerr << "usage: fixture_tool set-size IN OUT REFERENCE DELTA | cut IN OUT N\n";
  return 2;
}
