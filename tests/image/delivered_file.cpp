#include "delivered_file.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace velmora::test {

std::uint32_t be32(const Bytes& file, std::size_t offset)
{
    return std::uint32_t{file.at(offset)} << 24 | std::uint32_t{file.at(offset + 1)} << 16 |
           std::uint32_t{file.at(offset + 2)} << 8 | file.at(offset + 3);
}

std::uint16_t be16(const Bytes& file, std::size_t offset)
{
    return static_cast<std::uint16_t>(file.at(offset) << 8 | file.at(offset + 1));
}

namespace {

bool all_zero(const Bytes& file, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (file.at(i) != 0)
            return false;
    return true;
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

}  // namespace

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

Bytes kernel_like(std::size_t size)
{
    Bytes data(size);
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1664525 + 1013904223;
        data[i] = (x >> 28) < 10 && i >= 64 ? data[i - 4 * ((x >> 8) % 16 + 1)] : static_cast<std::uint8_t>(x >> 20);
    }
    return data;
}

Bytes alone_decode(const Bytes& stream)
{
    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_decoder(&strm, UINT64_MAX), LZMA_OK);
    Bytes out(16 << 20);
    strm.next_in = stream.data();
    strm.avail_in = stream.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    const lzma_ret result = lzma_code(&strm, LZMA_FINISH);
    EXPECT_EQ(result, LZMA_STREAM_END);
    EXPECT_EQ(strm.avail_in, 0u) << "bytes left behind the stream";
    out.resize(strm.total_out);
    lzma_end(&strm);
    return out;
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

}  // namespace velmora::test
