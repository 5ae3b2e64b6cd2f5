#include "image/tools/elf_wrap.h"

#include "image/memory_map.h"
#include "image/tools/tool_error.h"

namespace velmora::image {

namespace {

// Field values of the 32-bit ELF format with its MIPS supplement.
constexpr std::uint8_t ELFCLASS32 = 1, ELFDATA2MSB = 2, EV_CURRENT = 1, ELFOSABI_SYSV = 0;
constexpr std::uint16_t ET_EXEC = 2, EM_MIPS = 8;
constexpr std::uint32_t PT_LOAD = 1, PF_X = 1, PF_R = 4;
constexpr std::uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3;
constexpr std::uint32_t SHF_ALLOC = 2, SHF_EXECINSTR = 4;
constexpr std::uint8_t STB_LOCAL = 0, STB_GLOBAL = 1, STT_NOTYPE = 0, STT_SECTION = 3;
constexpr std::uint16_t SHN_UNDEF = 0, SHN_ABS = 0xfff1;

constexpr std::uint32_t kElfHeaderSize = 52, kProgramHeaderSize = 32;
constexpr std::uint32_t kSymbolSize = 16, kSectionHeaderSize = 40;
constexpr std::uint32_t kSymbolCount = 6, kSectionCount = 5;
constexpr std::uint16_t kTextIndex = 1, kStrtabIndex = 3, kShstrtabIndex = 4;

// Names with their offsets in the string tables; each string ends with its NUL.
constexpr char kStrtab[] = "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
constexpr std::uint32_t kStrtabSize = sizeof kStrtab;  // the literal's own NUL ends the last name
static_assert(kStrtabSize == 81);
constexpr std::uint32_t kNameStartup = 1, kNameBinSize = 9, kNameBinStart = 33, kNameBinEnd = 58;

constexpr char kShstrtab[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
constexpr std::uint32_t kShstrtabSize = sizeof kShstrtab;
static_assert(kShstrtabSize == 33);
constexpr std::uint32_t kNameSymtab = 1, kNameStrtab = 9, kNameShstrtab = 17, kNameText = 27;

constexpr std::uint32_t align4(std::uint32_t value) { return (value + 3) & ~std::uint32_t{3}; }

class BigEndianWriter {
public:
    explicit BigEndianWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void u8(std::uint8_t value) { out_.push_back(value); }
    void u16(std::uint16_t value) { u8(value >> 8); u8(value & 0xff); }
    void u32(std::uint32_t value) { u16(value >> 16); u16(value & 0xffff); }
    void bytes(const void* data, std::size_t size)
    {
        auto* first = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), first, first + size);
    }
    void zeros_to(std::uint32_t offset) { out_.resize(offset, 0); }

    void symbol(std::uint32_t name, std::uint32_t value, std::uint8_t binding, std::uint8_t type,
                std::uint16_t section)
    {
        u32(name);
        u32(value);
        u32(0);  // st_size
        u8(static_cast<std::uint8_t>(binding << 4 | type));
        u8(0);  // st_other: default visibility
        u16(section);
    }

    void section_header(std::uint32_t name, std::uint32_t type, std::uint32_t flags, std::uint32_t address,
                        std::uint32_t offset, std::uint32_t size, std::uint32_t link, std::uint32_t info,
                        std::uint32_t alignment, std::uint32_t entry_size)
    {
        for (std::uint32_t field : {name, type, flags, address, offset, size, link, info, alignment, entry_size})
            u32(field);
    }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace

ElfLayout elf_layout(std::uint32_t image_size)
{
    ElfLayout layout {};
    layout.symtab_offset = align4(kImageFileOffset + image_size);
    layout.strtab_offset = layout.symtab_offset + kSymbolCount * kSymbolSize;
    layout.shstrtab_offset = layout.strtab_offset + kStrtabSize;
    layout.section_headers_offset = align4(layout.shstrtab_offset + kShstrtabSize);
    layout.file_size = layout.section_headers_offset + kSectionCount * kSectionHeaderSize;
    return layout;
}

std::vector<std::uint8_t> wrap_image(const std::vector<std::uint8_t>& image, const std::string& name)
{
    if (image.empty())
        throw ToolError(name + ": the image is empty (0 bytes); it must hold 1 to " +
                        hex_and_decimal(MAX_IMAGE_SIZE) + " bytes (MAX_IMAGE_SIZE)");
    if (image.size() > MAX_IMAGE_SIZE)
        throw ToolError(name + ": image of " + hex_and_decimal(image.size()) + " bytes is above the limit " +
                        hex_and_decimal(MAX_IMAGE_SIZE) +
                        " bytes (MAX_IMAGE_SIZE): its self-copy to 0x80a00000 would overlap its own source");

    const auto size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t load = KERNEL_LOAD_ADDRESS;
    const ElfLayout layout = elf_layout(size);

    std::vector<std::uint8_t> file;
    file.reserve(layout.file_size);
    BigEndianWriter out(file);

    // ELF header.
    out.bytes("\x7f" "ELF", 4);
    out.u8(ELFCLASS32);
    out.u8(ELFDATA2MSB);
    out.u8(EV_CURRENT);
    out.u8(ELFOSABI_SYSV);
    out.u8(0);  // ABI version
    out.zeros_to(16);
    out.u16(ET_EXEC);
    out.u16(EM_MIPS);
    out.u32(EV_CURRENT);
    out.u32(load);  // e_entry: startup, the image's first byte
    out.u32(kElfHeaderSize);
    out.u32(layout.section_headers_offset);
    out.u32(0);  // e_flags: none, though the code uses MIPS32r2 instructions
    out.u16(kElfHeaderSize);
    out.u16(kProgramHeaderSize);
    out.u16(1);
    out.u16(kSectionHeaderSize);
    out.u16(kSectionCount);
    out.u16(kShstrtabIndex);

    // The one program header: the image, nothing behind it (reserved block, variables, stack
    // and workspace are no part of the segment).
    out.u32(PT_LOAD);
    out.u32(kImageFileOffset);
    out.u32(load);
    out.u32(load);
    out.u32(size);
    out.u32(size);
    out.u32(PF_R | PF_X);
    out.u32(kImageFileOffset);

    out.zeros_to(kImageFileOffset);
    out.bytes(image.data(), image.size());
    out.zeros_to(layout.symtab_offset);

    out.symbol(0, 0, STB_LOCAL, STT_NOTYPE, SHN_UNDEF);
    out.symbol(0, load, STB_LOCAL, STT_SECTION, kTextIndex);
    out.symbol(kNameStartup, load, STB_GLOBAL, STT_NOTYPE, kTextIndex);
    out.symbol(kNameBinSize, size, STB_GLOBAL, STT_NOTYPE, SHN_ABS);
    out.symbol(kNameBinStart, load, STB_GLOBAL, STT_NOTYPE, kTextIndex);
    out.symbol(kNameBinEnd, load + size, STB_GLOBAL, STT_NOTYPE, kTextIndex);

    out.bytes(kStrtab, kStrtabSize);
    out.bytes(kShstrtab, kShstrtabSize);
    out.zeros_to(layout.section_headers_offset);

    constexpr std::uint32_t kFirstGlobalSymbol = 2;
    out.section_header(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    out.section_header(kNameText, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, load, kImageFileOffset, size, 0, 0, 1, 0);
    out.section_header(kNameSymtab, SHT_SYMTAB, 0, 0, layout.symtab_offset, kSymbolCount * kSymbolSize,
                       kStrtabIndex, kFirstGlobalSymbol, 4, kSymbolSize);
    out.section_header(kNameStrtab, SHT_STRTAB, 0, 0, layout.strtab_offset, kStrtabSize, 0, 0, 1, 0);
    out.section_header(kNameShstrtab, SHT_STRTAB, 0, 0, layout.shstrtab_offset, kShstrtabSize, 0, 0, 1, 0);

    if (file.size() != layout.file_size)
        throw ToolError(name + ": internal error: wrote " + std::to_string(file.size()) + " bytes, laid out " +
                        std::to_string(layout.file_size));
    return file;
}

}  // namespace velmora::image
