// The delivered file: a 32-bit big-endian MIPS ELF executable that carries the raw image (S
// bytes, linked for LOADER_LINK_ADDRESS) unchanged as its one PT_LOAD segment at
// KERNEL_LOAD_ADDRESS, entered at its first byte. Besides the segment: sections .text, .symtab,
// .strtab and .shstrtab, and six symbols that speak of the load address only.
//
// File order: ELF header (52), program header (32), zeros to 0x10000, the image, zeros to a
// multiple of 4, .symtab (96), .strtab (81), .shstrtab (33), zeros to a multiple of 4, five
// section headers (200).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::image {

inline constexpr std::uint32_t kImageFileOffset = 0x10000;  // agrees with p_vaddr mod p_align

struct ElfLayout {
    std::uint32_t symtab_offset, strtab_offset, shstrtab_offset, section_headers_offset, file_size;
};

// Where each part of the delivered file lies for an image of `image_size` bytes.
ElfLayout elf_layout(std::uint32_t image_size);

// The delivered file for `image`. Refuses (ToolError naming `name`) an empty image and one above
// MAX_IMAGE_SIZE, whose self-copy would overlap its own source.
std::vector<std::uint8_t> wrap_image(const std::vector<std::uint8_t>& image, const std::string& name);

}  // namespace velmora::image
