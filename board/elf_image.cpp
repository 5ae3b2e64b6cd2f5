// The boot monitor's view of the delivered file, and the loader layout found in an image.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "board/board.h"
#include "image/memory_map.h"

namespace velmora::board {
namespace {

// Assembles a big-endian word with no bounds check, so the caller must have proved that at + 3
// lies in the span. Each byte is widened first, which keeps a top byte of 0x80 or more from being
// shifted into the sign bit of an int. Bytes 80 06 00 00 give 0x80060000.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
// Only the LZMA-alone header needs this order: its sizes are little-endian although the board is
// big-endian.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// Works only when `to` is a power of two, because the mask clears the low bits: align_up(13, 4) is
// 16 & ~3 = 16.
constexpr std::uint32_t align_up(std::uint32_t value, std::uint32_t to) {
  return (value + to - 1) & ~(to - 1);
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BoardError(path + ": cannot open file");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw BoardError(path + ": cannot read file");
  return bytes;
}

// `fail` throws, so each check may rely on those above it. 52 bytes is the whole ELF32 header and
// covers every fixed offset read below.
ElfImage parse_delivered_elf(std::span<const std::uint8_t> f, const std::string& name) {
  auto fail = [&](const std::string& why) { throw BoardError(name + ": " + why); };
  // The magic is split in two literals because the E would otherwise be read as another hex digit
  // of \x7f.
  if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0) fail("not an ELF file");
  if (f[4] != 1) fail("not a 32-bit ELF file (class " + std::to_string(f[4]) + ")");
  if (f[5] != 2) fail("not a big-endian ELF file (data encoding " + std::to_string(f[5]) + ")");
  if (be16(f, 18) != 8) fail("not a MIPS ELF file (machine " + std::to_string(be16(f, 18)) + ")");
  if (be16(f, 16) != 2) fail("not an executable ELF file (type " + std::to_string(be16(f, 16)) + ")");
  const std::uint32_t phoff = be32(f, 28);
  const std::uint16_t phentsize = be16(f, 42), phnum = be16(f, 44);
  if (phnum == 0) fail("has no program headers");
  if (phentsize < 32) fail("program header entries of " + std::to_string(phentsize) + " bytes");
  // The sum is taken in 64 bits: a phoff of 0xfffffff0 with one 32-byte entry gives 0x100000010,
  // where 32 bits would wrap to 0x10 and pass.
  if (std::uint64_t{phoff} + std::uint64_t{phnum} * phentsize > f.size())
    fail("program header table lies beyond the end of the file");

  int loads = 0;
  ElfImage image;
  for (unsigned i = 0; i < phnum; ++i) {
    const std::size_t ph = phoff + std::size_t{i} * phentsize;
    if (be32(f, ph) != 1) continue;  // PT_LOAD
    ++loads;
    // Only p_filesz is read, not p_memsz, so zero-filled space behind the file's bytes is not
    // reported.
    const std::uint32_t offset = be32(f, ph + 4), vaddr = be32(f, ph + 8), filesz = be32(f, ph + 16);
    if (std::uint64_t{offset} + filesz > f.size())
      fail("loadable segment lies beyond the end of the file");
    if (filesz == 0) fail("loadable segment is empty");
    image.load_address = vaddr;
    image.bytes.assign(f.begin() + offset, f.begin() + offset + filesz);
  }
  // A later PT_LOAD overwrites `image` in the loop, which does no harm since any count but one
  // throws here.
  if (loads != 1)
    fail("has " + std::to_string(loads) + " loadable segments; the boot monitor loads exactly one");
  image.entry = be32(f, 24);
  return image;
}

// Every area is placed from the end of the one before, so the order of these assignments matters.
// The properties byte packs (pb * 5 + lp) * 9 + lc: 0x5d = 93 gives lc 3, lp 0, pb 2 and a
// workspace of 4 * (1846 + 6144) = 31960 bytes. lc is at most 8 and lp at most 4 for any byte, so
// the shift stays within 12.
LoaderLayout LoaderLayout::make(std::uint32_t image_size, std::uint32_t payload_start,
                                std::uint8_t properties, std::uint32_t unpacked_size) {
  LoaderLayout l;
  l.image_size = image_size;
  l.payload_start = payload_start;
  l.payload_end = LOADER_LINK_ADDRESS + image_size;
  l.bss_start = align_up(l.payload_end + RESERVED_BLOCK_SIZE, LOADER_BSS_ALIGN);
  l.bss_end = l.bss_start + LOADER_VARIABLES_SIZE;
  l.stack_top = l.bss_end + LOADER_STACK_SIZE;
  l.properties = properties;
  l.lc = properties % 9;
  l.lp = (properties / 9) % 5;
  l.pb = properties / 45;
  l.workspace_end = l.stack_top + 4 * (1846 + (768u << (l.lc + l.lp)));
  l.unpacked_size = unpacked_size;
  return l;
}

std::optional<LoaderLayout> LoaderLayout::find(std::span<const std::uint8_t> image) {
  // The last constant text, with its NUL; the payload starts at the next multiple of 4.
  static constexpr char last_text[] = "data error!\n";
  // std::end of the array lies behind the NUL, so the terminator must match too. The first match
  // wins.
  const auto hit = std::search(image.begin(), image.end(), std::begin(last_text), std::end(last_text));
  if (hit == image.end()) return std::nullopt;
  // sizeof counts the NUL, 13 bytes in all: a hit at 0x1000 ends at 0x100d and the header starts
  // at 0x1010.
  const auto offset = align_up(static_cast<std::uint32_t>(hit - image.begin()) + sizeof last_text, 4);
  if (std::uint64_t{offset} + 13 > image.size()) return std::nullopt;
  // Offset 5 skips the properties byte and the four-byte dictionary size.
  return make(static_cast<std::uint32_t>(image.size()), LOADER_LINK_ADDRESS + offset, image[offset],
              le32(image, offset + 5));
}

WritePolicy WritePolicy::for_loader(const LoaderLayout& l) {
  WritePolicy p;
  p.link_range = {LOADER_LINK_ADDRESS, l.payload_end};
  p.writable_before_link = {{LOADER_LINK_ADDRESS, l.bss_end}};
  p.writable_at_link = {{l.bss_start, l.workspace_end}};
  // LZMA-alone writes an unknown size as all ones. Without this limit, adding 0xffffffff to the
  // kernel address would wrap and make a range that accepts nearly every address.
  const std::uint32_t kernel = std::min<std::uint32_t>(l.unpacked_size, MAX_UNPACKED_SIZE);
  if (kernel != 0) p.writable_at_link.push_back({KERNEL_LOAD_ADDRESS, KERNEL_LOAD_ADDRESS + kernel});
  return p;
}

}  // namespace velmora::board
