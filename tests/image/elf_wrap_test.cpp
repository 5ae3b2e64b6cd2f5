// The delivered file, parsed back field by field with a reader of its own rather than with the
// writer's constants, for images of several sizes; then the tool, readelf and eu-elflint.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "image/tools/elf_wrap.h"
#include "image/tools/tool_error.h"
#include "delivered_file.h"
#include "run_process.h"

using velmora::image::ToolError;
using velmora::image::wrap_image;
using velmora::test::Bytes;
using velmora::test::expect_delivered_file;
using velmora::test::file_exists;
using velmora::test::read_bytes;
using velmora::test::write_bytes;
using velmora::test::run_process;
using velmora::test::ScratchDirectory;

namespace {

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

}  // namespace

TEST(ElfWrap, ImageOf0x16ae5cBytes)
{
    const Bytes image = pattern_image(0x16ae5c);
    const Bytes file = wrap_image(image, "loader.bin");
    EXPECT_EQ(file.size(), 1552376u);
    EXPECT_EQ(velmora::test::be32(file, 0x10000 + 0x16ae5c + 20), 0x80060000u) << ".symtab's entry 1 lies directly behind the image";
    EXPECT_EQ(velmora::test::be32(file, 32), 0x17af30u);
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
