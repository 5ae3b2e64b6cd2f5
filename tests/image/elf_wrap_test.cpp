// The delivered file, parsed back field by field with a reader of its own rather than with the
// writer's constants, for images of several sizes; then the tool, readelf and eu-elflint.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "image/tools/elf_wrap.h"
#include "image/tools/tool_error.h"
#include "run_process.h"

using velmora::image::ToolError;
using velmora::image::wrap_image;
using velmora::test::file_exists;
using velmora::test::run_process;
using velmora::test::ScratchDirectory;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const Bytes& file, std::size_t offset)
{
    return std::uint32_t{file.at(offset)} << 24 | std::uint32_t{file.at(offset + 1)} << 16 |
           std::uint32_t{file.at(offset + 2)} << 8 | file.at(offset + 3);
}

std::uint16_t be16(const Bytes& file, std::size_t offset)
{
    return static_cast<std::uint16_t>(file.at(offset) << 8 | file.at(offset + 1));
}

bool all_zero(const Bytes& file, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (file.at(i) != 0)
            return false;
    return true;
}

Bytes pattern_image(std::size_t size)
{
    Bytes image(size);
    std::uint32_t x = 0x12345678;
    for (auto& byte : image) {
        x = x * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(x >> 24 | 1);  // never 0: a misplaced zero fill shows
    }
    return image;
}

struct SectionHeader {
    std::uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
    bool operator==(const SectionHeader&) const = default;
};

SectionHeader section_header(const Bytes& file, std::uint32_t table, int index)
{
    const std::size_t at = table + 40 * index;
    return {be32(file, at),      be32(file, at + 4),  be32(file, at + 8),  be32(file, at + 12),
            be32(file, at + 16), be32(file, at + 20), be32(file, at + 24), be32(file, at + 28),
            be32(file, at + 32), be32(file, at + 36)};
}

struct Symbol {
    std::uint32_t name, value, size;
    std::uint8_t info, other;
    std::uint16_t shndx;
    bool operator==(const Symbol&) const = default;
};

Symbol symbol(const Bytes& file, std::uint32_t table, int index)
{
    const std::size_t at = table + 16 * index;
    return {be32(file, at), be32(file, at + 4), be32(file, at + 8), file.at(at + 12), file.at(at + 13),
            be16(file, at + 14)};
}

// Every byte of the delivered file for an image of S bytes, as the format lays it down.
void expect_delivered_file(const Bytes& file, const Bytes& image)
{
    const auto s = static_cast<std::uint32_t>(image.size());
    const std::uint32_t symtab = (0x10000 + s + 3) / 4 * 4;
    const std::uint32_t strtab = symtab + 96, shstrtab = strtab + 81;
    const std::uint32_t headers = (shstrtab + 33 + 3) / 4 * 4;
    ASSERT_EQ(file.size(), headers + 200u);

    const Bytes ident(file.begin(), file.begin() + 16);
    EXPECT_EQ(ident, (Bytes{0x7f, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(be16(file, 16), 2);            // e_type: executable
    EXPECT_EQ(be16(file, 18), 8);            // e_machine: MIPS
    EXPECT_EQ(be32(file, 20), 1u);           // e_version
    EXPECT_EQ(be32(file, 24), 0x80060000u);  // e_entry
    EXPECT_EQ(be32(file, 28), 52u);          // e_phoff
    EXPECT_EQ(be32(file, 32), headers);      // e_shoff
    EXPECT_EQ(be32(file, 36), 0u);           // e_flags
    EXPECT_EQ(be16(file, 40), 52);
    EXPECT_EQ(be16(file, 42), 32);
    EXPECT_EQ(be16(file, 44), 1);
    EXPECT_EQ(be16(file, 46), 40);
    EXPECT_EQ(be16(file, 48), 5);
    EXPECT_EQ(be16(file, 50), 4);

    // p_type p_offset p_vaddr p_paddr p_filesz p_memsz p_flags p_align
    const std::vector<std::uint32_t> program{be32(file, 52), be32(file, 56), be32(file, 60), be32(file, 64),
                                             be32(file, 68), be32(file, 72), be32(file, 76), be32(file, 80)};
    EXPECT_EQ(program, (std::vector<std::uint32_t>{1, 0x10000, 0x80060000, 0x80060000, s, s, 5, 0x10000}));

    EXPECT_TRUE(all_zero(file, 84, 0x10000));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 0x10000)) << "the image, byte for byte";
    EXPECT_TRUE(all_zero(file, 0x10000 + s, symtab)) << "zero fill behind the image";

    EXPECT_EQ(symbol(file, symtab, 0), (Symbol{0, 0, 0, 0x00, 0, 0}));
    EXPECT_EQ(symbol(file, symtab, 1), (Symbol{0, 0x80060000, 0, 0x03, 0, 1}));  // local, section
    EXPECT_EQ(symbol(file, symtab, 2), (Symbol{1, 0x80060000, 0, 0x10, 0, 1}));  // global, no type
    EXPECT_EQ(symbol(file, symtab, 3), (Symbol{9, s, 0, 0x10, 0, 0xfff1}));
    EXPECT_EQ(symbol(file, symtab, 4), (Symbol{33, 0x80060000, 0, 0x10, 0, 1}));
    EXPECT_EQ(symbol(file, symtab, 5), (Symbol{58, 0x80060000 + s, 0, 0x10, 0, 1}));

    const std::string strings(file.begin() + strtab, file.begin() + strtab + 81);
    EXPECT_EQ(strings, std::string("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0"
                                   "_binary_loader_bin_end\0", 81));
    const std::string section_names(file.begin() + shstrtab, file.begin() + shstrtab + 33);
    EXPECT_EQ(section_names, std::string("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33));
    EXPECT_TRUE(all_zero(file, shstrtab + 33, headers));

    EXPECT_EQ(section_header(file, headers, 0), (SectionHeader{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(section_header(file, headers, 1), (SectionHeader{27, 1, 6, 0x80060000, 0x10000, s, 0, 0, 1, 0}));
    EXPECT_EQ(section_header(file, headers, 2), (SectionHeader{1, 2, 0, 0, symtab, 96, 3, 2, 4, 16}));
    EXPECT_EQ(section_header(file, headers, 3), (SectionHeader{9, 3, 0, 0, strtab, 81, 0, 0, 1, 0}));
    EXPECT_EQ(section_header(file, headers, 4), (SectionHeader{17, 3, 0, 0, shstrtab, 33, 0, 0, 1, 0}));
}

Bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(ElfWrap, ImageOf0x16ae5cBytes)
{
    const Bytes image = pattern_image(0x16ae5c);
    const Bytes file = wrap_image(image, "loader.bin");
    EXPECT_EQ(file.size(), 1552376u);
    EXPECT_EQ(be32(file, 0x10000 + 0x16ae5c + 20), 0x80060000u) << ".symtab's entry 1 lies directly behind the image";
    EXPECT_EQ(be32(file, 32), 0x17af30u);
    expect_delivered_file(file, image);
}

TEST(ElfWrap, EverySizeOfTheLastWord)
{
    // 1 to 3 bytes of fill behind images that do not end on a word, none behind those that do;
    // and the largest image the loader can move.
    for (std::size_t size : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 0x16ae5du, 0x920000u}) {
        SCOPED_TRACE(size);
        const Bytes image = pattern_image(size);
        expect_delivered_file(wrap_image(image, "loader.bin"), image);
    }
}

TEST(ElfWrap, RefusesEmptyAndOversizedImages)
{
    for (std::size_t size : {0u, 0x920001u}) {
        SCOPED_TRACE(size);
        try {
            wrap_image(Bytes(size), "big.bin");
            FAIL() << "accepted";
        } catch (const ToolError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("big.bin"), std::string::npos) << message;
            EXPECT_NE(message.find("0x920000"), std::string::npos) << message;
            EXPECT_NE(message.find(size == 0 ? "0 bytes" : "0x920001"), std::string::npos) << message;
        }
    }
}

// The tool as the build runs it; then the general ELF readers on what it wrote.
TEST(WrapTool, WritesAFileThatReadelfAndElflintAccept)
{
    ScratchDirectory dir;
    for (std::size_t size : {0x16ae5cu, 0x16ae5eu}) {
        SCOPED_TRACE(size);
        const Bytes image = pattern_image(size);
        write_bytes(dir.path("loader.bin"), image);
        auto wrap = run_process({VELMORA_WRAP, dir.path("loader.bin"), dir.path("loader.elf")});
        ASSERT_EQ(wrap.status, 0) << wrap.err;
        expect_delivered_file(read_bytes(dir.path("loader.elf")), image);

        auto readelf = run_process({"readelf", "-a", "-W", dir.path("loader.elf")});
        EXPECT_EQ(readelf.status, 0);
        // readelf has no unwinder for MIPS and says so; anything else on stderr is a complaint.
        EXPECT_EQ(readelf.err, "");
        EXPECT_NE(readelf.out.find("_binary_loader_bin_end"), std::string::npos);

        auto lint = run_process({"eu-elflint", dir.path("loader.elf")});
        EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
        EXPECT_EQ(lint.out, "No errors\n") << lint.err;
    }
}

TEST(WrapTool, RefusalLeavesNoOutput)
{
    ScratchDirectory dir;
    for (std::size_t size : {0u, 0x920001u}) {
        SCOPED_TRACE(size);
        write_bytes(dir.path("loader.bin"), Bytes(size, 0x55));
        write_bytes(dir.path("loader.elf"), Bytes{1, 2, 3});  // from an earlier run
        auto wrap = run_process({VELMORA_WRAP, dir.path("loader.bin"), dir.path("loader.elf")});
        EXPECT_EQ(wrap.status, 1);
        EXPECT_NE(wrap.err.find(dir.path("loader.bin")), std::string::npos) << wrap.err;
        EXPECT_NE(wrap.err.find("0x920000"), std::string::npos) << wrap.err;
        EXPECT_FALSE(file_exists(dir.path("loader.elf")));
    }
    auto missing = run_process({VELMORA_WRAP, dir.path("absent.bin"), dir.path("loader.elf")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("absent.bin"), std::string::npos) << missing.err;
    EXPECT_FALSE(file_exists(dir.path("loader.elf")));
}
