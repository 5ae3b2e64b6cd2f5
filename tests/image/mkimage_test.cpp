// mkimage end to end with the cross toolchain and the loader's own linker script: the delivered
// file holds the cut image, the image ends with the payload, the layout it reports follows from
// the image's size, and every failure leaves no delivered file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "delivered_file.h"
#include "run_process.h"

using namespace velmora::test;

namespace {

constexpr std::uint32_t kLinkAddress = 0x80a00000;

std::vector<std::string> mkimage(const std::vector<std::string>& input, const std::string& out)
{
    std::vector<std::string> argv{VELMORA_MKIMAGE, "--tools", VELMORA_TOOLS_DIR, "--archive", VELMORA_LOADER_ARCHIVE,
                                  "--script", VELMORA_LOADER_SCRIPT, "--cross-prefix", VELMORA_CROSS_PREFIX};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.push_back("--out");
    argv.push_back(out);
    return argv;
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

bool ends_with(const Bytes& image, const Bytes& tail)
{
    return image.size() >= tail.size() && std::equal(tail.begin(), tail.end(), image.end() - tail.size());
}

// What mkimage reports about the memory map for an image of `size` bytes whose payload is
// `payload_size` bytes with lc + lp = `lclp`.
void expect_memory_map(const std::string& summary, std::size_t size, std::size_t payload_size, unsigned lclp)
{
    const std::uint32_t end = kLinkAddress + static_cast<std::uint32_t>(size);
    const std::uint32_t bss = (end + 0x80000 + 31) & ~31u;
    const std::uint32_t workspace = bss + 32 + 0x2000;
    const std::uint32_t workspace_bytes = 4 * (1846 + (768u << lclp));
    for (const std::string& line :
         {"PAYLOAD_START     " + hex(end - static_cast<std::uint32_t>(payload_size)), "PAYLOAD_END       " + hex(end),
          "LOADER_BSS_START  " + hex(bss), "LOADER_STACK_TOP  " + hex(workspace) + "  (LZMA_WORKSPACE " + hex(workspace),
          "workspace end     " + hex(workspace + workspace_bytes) + "  (" + std::to_string(workspace_bytes) + " bytes"})
        EXPECT_NE(summary.find(line), std::string::npos) << "no \"" << line << "\" in:\n" << summary;
}

}  // namespace

TEST(Mkimage, BuildsTheDeliveredFileFromAKernel)
{
    ScratchDirectory dir;
    const Bytes kernel = kernel_like(300000);
    write_bytes(dir.path("vmlinux.bin"), kernel);

    auto run = run_process(mkimage({"--kernel", dir.path("vmlinux.bin")}, dir.path("loader.elf")));
    ASSERT_EQ(run.status, 0) << run.err;

    const Bytes image = read_bytes(dir.path("loader.bin"));
    const Bytes payload = read_bytes(dir.path("loader.payload"));
    expect_delivered_file(read_bytes(dir.path("loader.elf")), image);
    EXPECT_TRUE(ends_with(image, payload)) << "the image's last byte is the payload's last byte";
    EXPECT_EQ(payload.at(0), 0x6d) << "lc 1 lp 2 pb 2 by default";
    EXPECT_EQ(alone_decode(payload), kernel);
    EXPECT_TRUE(file_exists(dir.path("loader.linked.elf")));
    EXPECT_TRUE(file_exists(dir.path("loader.map")));

    expect_memory_map(run.out, image.size(), payload.size(), 3);
    for (const std::string& line :
         {"300000 bytes  limit 0x9a0000, headroom " + std::to_string(0x9a0000 - 300000) + " bytes",
          std::to_string(image.size()) + " bytes  limit 0x920000, headroom " + std::to_string(0x920000 - image.size())})
        EXPECT_NE(run.out.find(line), std::string::npos) << "no \"" << line << "\" in:\n" << run.out;
}

TEST(Mkimage, PlacesAReadyPayloadUnchanged)
{
    // lc 8 lp 4 pb 4, which only a ready stream can bring: the largest workspace.
    ScratchDirectory dir;
    write_bytes(dir.path("vmlinux.bin"), kernel_like(40000));
    ASSERT_EQ(run_process({"lzma_alone", "e", dir.path("vmlinux.bin"), dir.path("ready.lzma"), "-lc8", "-lp4", "-pb4"})
                  .status,
              0);
    const Bytes ready = read_bytes(dir.path("ready.lzma"));

    auto run = run_process(mkimage({"--payload", dir.path("ready.lzma")}, dir.path("loader.elf")));
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes image = read_bytes(dir.path("loader.bin"));
    EXPECT_TRUE(ends_with(image, ready));
    expect_delivered_file(read_bytes(dir.path("loader.elf")), image);
    expect_memory_map(run.out, image.size(), ready.size(), 12);
    EXPECT_NE(run.out.find("12590296 bytes for lc + lp = 12"), std::string::npos) << run.out;

    // Again from the payload that the first run left beside the output: checked where it lies.
    auto again = run_process(mkimage({"--payload", dir.path("loader.payload")}, dir.path("loader.elf")));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_bytes(dir.path("loader.payload")), ready);
    EXPECT_EQ(read_bytes(dir.path("loader.bin")), image);
}

TEST(Mkimage, FailuresLeaveNoDeliveredFile)
{
    ScratchDirectory dir;
    Bytes bad_properties(13 + 10, 0);
    bad_properties[0] = 225;
    bad_properties[5] = 100;
    write_bytes(dir.path("bad.lzma"), bad_properties);

    // Incompressible: the payload outgrows the kernel and the image its limit, which the link refuses.
    Bytes noise(0x920000);
    std::mt19937 random(7);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random());
    write_bytes(dir.path("noise.bin"), noise);

    struct Case {
        const char* what;
        std::vector<std::string> input;
        const char* message;
    };
    const Case cases[] = {
        {"properties 225", {"--payload", dir.path("bad.lzma")}, "properties byte 225"},
        {"no kernel", {"--kernel", dir.path("absent.bin")}, "absent.bin"},
        {"lc + lp above the encoder's", {"--kernel", dir.path("noise.bin"), "--lc", "4", "--lp", "1"}, "lzma_alone e"},
        {"image above 0x920000 bytes", {"--kernel", dir.path("noise.bin"), "--preset", "0"}, "0x920000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir.path("loader.elf"), Bytes{0x7f, 'E', 'L', 'F'});  // an earlier run's output
        auto run = run_process(mkimage(c.input, dir.path("loader.elf")));
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(file_exists(dir.path("loader.elf")));
    }
}

TEST(Mkimage, NeverOverwritesItsInput)
{
    // loader.bin is the kernel here, and also the name of the raw image beside loader.elf.
    ScratchDirectory dir;
    const Bytes kernel = kernel_like(1000);
    write_bytes(dir.path("loader.bin"), kernel);
    auto run = run_process(mkimage({"--kernel", dir.path("loader.bin")}, dir.path("loader.elf")));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("would be overwritten"), std::string::npos) << run.err;
    EXPECT_EQ(read_bytes(dir.path("loader.bin")), kernel);
    EXPECT_FALSE(file_exists(dir.path("loader.elf")));
}

TEST(Mkimage, ImageOfTheCMakeFunction)
{
    const Bytes kernel = read_bytes(FIXTURE_KERNEL);
    const std::string base = std::string(FIXTURE_IMAGE).substr(0, std::string(FIXTURE_IMAGE).size() - 4);
    const Bytes image = read_bytes(base + ".bin");
    const Bytes payload = read_bytes(base + ".payload");
    ASSERT_FALSE(kernel.empty());
    expect_delivered_file(read_bytes(FIXTURE_IMAGE), image);
    EXPECT_TRUE(ends_with(image, payload));
    EXPECT_EQ(payload.at(0), 0 + 9 * 2 + 45 * 2) << "LC 0 LP 2 PB 2";
    EXPECT_EQ(alone_decode(payload), kernel);
}
