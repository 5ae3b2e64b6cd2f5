// The link layout of real images: where the code, the texts, the payload and the memory map
// behind the image land, read back from the symbol-rich link and the cut image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "image/memory_map.h"
#include "image/texts.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
         b.at(at + 3);
}
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1)); }

struct Symbol {
  std::uint32_t value;
  std::uint32_t size;
  unsigned type;  // STT_*
};

// Every named symbol of a 32-bit big-endian ELF file.
std::map<std::string, Symbol> read_symbols(const Bytes& elf) {
  std::map<std::string, Symbol> symbols;
  const std::uint32_t shoff = be32(elf, 32);
  const unsigned shentsize = be16(elf, 46), shnum = be16(elf, 48);
  for (unsigned i = 0; i < shnum; ++i) {
    const std::size_t sh = shoff + i * shentsize;
    if (be32(elf, sh + 4) != 2) continue;  // SHT_SYMTAB
    const std::uint32_t offset = be32(elf, sh + 16), size = be32(elf, sh + 20);
    const std::size_t strtab = shoff + be32(elf, sh + 24) * shentsize;
    const std::uint32_t strings = be32(elf, strtab + 16);
    for (std::uint32_t s = offset; s + 16 <= offset + size; s += 16) {
      const char* name = reinterpret_cast<const char*>(elf.data() + strings + be32(elf, s));
      if (*name) symbols[name] = {be32(elf, s + 4), be32(elf, s + 8), elf.at(s + 12) & 0xfu};
    }
  }
  return symbols;
}

constexpr std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

struct Image {
  std::map<std::string, Symbol> symbols;
  Bytes bin;      // the cut image, S bytes
  Bytes payload;  // the payload file placed in it
  std::uint32_t at(const std::string& name) const {
    const auto it = symbols.find(name);
    if (it == symbols.end()) throw std::runtime_error("no symbol " + name);
    return it->second.value;
  }
};

// An image built by mkimage beside `elf`: NAME.linked.elf, NAME.bin and NAME.payload.
Image load_image(const std::string& elf) {
  const std::string base = elf.substr(0, elf.size() - 4);
  return {read_symbols(velmora::board::read_file(base + ".linked.elf")), velmora::board::read_file(base + ".bin"),
          velmora::board::read_file(base + ".payload")};
}

// Builds an image from a ready payload with the project's own mkimage, as a user would.
std::string build_image(const fs::path& dir, const std::string& name, const Bytes& payload) {
  fs::create_directories(dir);
  const fs::path payload_path = dir / (name + ".lzma");
  {
    std::FILE* f = std::fopen(payload_path.c_str(), "wb");
    std::fwrite(payload.data(), 1, payload.size(), f);
    std::fclose(f);
  }
  const fs::path out = dir / (name + ".elf");
  const std::string command = std::string("'") + VELMORA_MKIMAGE + "' --tools '" + VELMORA_TOOLS_DIR +
                              "' --archive '" + VELMORA_ARCHIVE + "' --script '" + VELMORA_SCRIPT +
                              "' --cross-prefix '" + VELMORA_CROSS_PREFIX_VALUE + "' --payload '" +
                              payload_path.string() + "' --out '" + out.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("mkimage failed: " + command);
  return out.string();
}

const char* const kTextOrder[] = {"text_empty",          "text_print_fatal",   "text_banner",
                                  "text_attribution",    "text_bad_properties", "text_system_halted",
                                  "text_decompressing",  "text_starting_kernel", "text_done",
                                  "text_failed",         "text_data_error"};
const char* const kTexts[] = {text_empty,          text_print_fatal,   text_banner,      text_attribution,
                              text_bad_properties, text_system_halted, text_decompressing, text_starting_kernel,
                              text_done,           text_failed,        text_data_error};

TEST(Layout, CodeTextsAndPayloadFollowEachOtherInTheImage) {
  const Image image = load_image(VELMORA_FIXTURE_SMALL_ELF);
  const std::uint32_t link = LOADER_LINK_ADDRESS;
  EXPECT_EQ(image.at("startup"), link);
  EXPECT_EQ(image.at("PAYLOAD_END") - link, image.bin.size());

  // startup, zeros to the next multiple of 16, then the other routines on words.
  std::uint32_t first_routine = UINT32_MAX;
  for (const auto& [name, symbol] : image.symbols) {
    if (symbol.type != 2 || name == "startup") continue;  // STT_FUNC
    EXPECT_EQ(symbol.value % 4, 0u) << name;
    first_routine = std::min(first_routine, symbol.value);
  }
  const std::uint32_t startup_end = link + image.symbols.at("startup").size;
  EXPECT_EQ(first_routine, align_up(startup_end, 16));
  for (std::uint32_t a = startup_end; a < first_routine; ++a) EXPECT_EQ(image.bin[a - link], 0);

  // The texts: from the first multiple of 16 behind the code, in order, each on a word with its
  // NUL and zeros to the next word.
  std::uint32_t expected = align_up(image.at("LOADER_CODE_END"), 16);
  for (std::size_t i = 0; i < std::size(kTextOrder); ++i) {
    SCOPED_TRACE(kTextOrder[i]);
    const std::uint32_t at = image.at(kTextOrder[i]);
    ASSERT_EQ(at, expected);
    const std::size_t n = std::strlen(kTexts[i]);
    const std::size_t offset = at - link;
    EXPECT_EQ(std::string(image.bin.begin() + offset, image.bin.begin() + offset + n), kTexts[i]);
    for (std::size_t z = n; z < align_up(n + 1, 4); ++z) EXPECT_EQ(image.bin.at(offset + z), 0) << z;
    expected = at + align_up(n + 1, 4);
  }
  for (std::uint32_t a = image.at("LOADER_CODE_END"); a < image.at("text_empty"); ++a) EXPECT_EQ(image.bin[a - link], 0);

  // The payload right behind the last text, unchanged, to the image's last byte.
  EXPECT_EQ(image.at("PAYLOAD_START"), expected);
  const Bytes tail(image.bin.begin() + (image.at("PAYLOAD_START") - link), image.bin.end());
  EXPECT_TRUE(tail == image.payload);
}

void expect_memory_map(const Image& image, std::uint32_t bss_start) {
  EXPECT_EQ(image.at("LOADER_BSS_START"), bss_start);
  EXPECT_EQ(image.at("LOADER_BSS_END"), bss_start + 32);
  EXPECT_EQ(image.at("LOADER_STACK_TOP"), bss_start + 32 + 0x2000);
  EXPECT_EQ(image.at("LZMA_WORKSPACE"), image.at("LOADER_STACK_TOP"));
  const char* const order[] = {"payload_remaining", "payload_cursor", "lzma_decoder_state", "unpacked_size",
                               "kernel_load_address"};
  const std::uint32_t offsets[] = {0, 4, 8, 24, 28};
  for (std::size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(image.at(order[i]), bss_start + offsets[i]) << order[i];
}

TEST(Layout, VariablesStartOnALineBehindTheReservedBlockWhereverTheImageEnds) {
  const Image base = load_image(VELMORA_FIXTURE_SMALL_ELF);
  const std::uint32_t s0 = static_cast<std::uint32_t>(base.bin.size());
  const fs::path dir = fs::temp_directory_path() / ("velmora-layout-" + std::to_string(::getpid()));
  // Bytes behind a sound stream change nothing of its decoding, so padding moves the image's end.
  for (const std::uint32_t pad : {(32 - s0 % 32) % 32, (32 - s0 % 32) % 32 + 4, (32 - s0 % 32) % 32 + 5}) {
    SCOPED_TRACE(pad);
    Bytes payload = base.payload;
    payload.insert(payload.end(), pad, 0x5a);
    const std::string elf = build_image(dir, "pad" + std::to_string(pad), payload);
    const Image image = load_image(elf);
    const std::uint32_t end = image.at("PAYLOAD_END");
    ASSERT_EQ(end - LOADER_LINK_ADDRESS, s0 + pad);
    const std::uint32_t expected = align_up(end + RESERVED_BLOCK_SIZE, 32);
    if (end % 32 == 0) {
      EXPECT_EQ(expected, end + RESERVED_BLOCK_SIZE);
    } else {
      EXPECT_GT(expected, end + RESERVED_BLOCK_SIZE);
    }
    expect_memory_map(image, expected);

    // Whatever the image's size, the self-copy's whole words carry its last bytes.
    velmora::board::Board board;
    board.load_delivered_elf(elf);
    const auto result = board.run(2'000'000'000);
    ASSERT_EQ(result.outcome, velmora::board::Outcome::kernel_entered);
    EXPECT_TRUE(board.read_memory(LOADER_LINK_ADDRESS, static_cast<std::uint32_t>(image.bin.size())) == image.bin);
    const Bytes kernel = velmora::board::read_file(VELMORA_FIXTURE_SMALL_KERNEL);
    EXPECT_TRUE(board.read_memory(KERNEL_LOAD_ADDRESS, static_cast<std::uint32_t>(kernel.size())) == kernel);
  }
  fs::remove_all(dir);
}

}  // namespace
