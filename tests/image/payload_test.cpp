// The payload maker: streams that carry their true size and settings and decode to the kernel,
// and every refusal of what the loader could not boot.
#include <gtest/gtest.h>

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/memory_map.h"
#include "image/tools/payload.h"
#include "image/tools/tool_error.h"
#include "delivered_file.h"
#include "run_process.h"

using namespace velmora::image;
using velmora::test::Bytes;
using velmora::test::alone_decode;
using velmora::test::file_exists;
using velmora::test::kernel_like;
using velmora::test::read_bytes;
using velmora::test::write_bytes;
using velmora::test::run_process;
using velmora::test::ScratchDirectory;

namespace {

// Starts at the highest byte and shifts the lower ones in behind it, so the bytes 00 00 80 00 give
// 0x800000. at() throws on a read past the end, which fails the test instead of returning a wrong
// number.
std::uint64_t le(const Bytes& bytes, std::size_t offset, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes.at(offset + i);
    return value;
}

// Decodes the data behind the header with the raw decoder told the size and forbidden an end
// marker: it reports a data error if the stream carries one.
lzma_ret decode_without_end_marker(const Bytes& stream, std::uint64_t size, unsigned lc, unsigned lp, unsigned pb)
{
    lzma_options_lzma options {};
    // The preset fills every field first; the assignments after it must stay below, or it would
    // overwrite them.
    lzma_lzma_preset(&options, 0);
    options.lc = lc;
    options.lp = lp;
    options.pb = pb;
    // 16 MiB is more than the largest accepted kernel of 0x9a0000 bytes, so every valid match
    // distance fits whatever dictionary size the header names.
    options.dict_size = 1 << 24;
    options.ext_flags = 0;
    lzma_set_ext_size(options, size);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    // A failed setup must not look like a decoding result that a test expects, and the caller here
    // compares with LZMA_STREAM_END.
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK)
        return LZMA_PROG_ERROR;
    Bytes out(size + 64);
    // The raw decoder knows no header: one byte of properties, four of dictionary size and eight
    // of unpacked size are skipped. A stream shorter than 13 bytes would make the subtraction
    // wrap.
    strm.next_in = stream.data() + 13;
    strm.avail_in = stream.size() - 13;
    strm.next_out = out.data();
    strm.avail_out = out.size();
    const lzma_ret result = lzma_code(&strm, LZMA_FINISH);
    lzma_end(&strm);
    return result;
}

// Puts any properties byte and size into a header without running an encoder, so that values no
// encoder would write can be tested. The result is 13 header bytes plus 5, 18 in all.
Bytes header(std::uint8_t properties, std::uint64_t unpacked_size)
{
    Bytes bytes{properties, 0x00, 0x00, 0x80, 0x00};
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<std::uint8_t>(unpacked_size >> (8 * i)));
    bytes.resize(bytes.size() + 5, 0);  // stands in for the range-coded data; it is not read
    return bytes;
}

std::vector<std::string> directory_entries(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives the names in no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(MakePayload, HeaderCarriesSizeAndSettingsAndTheStreamDecodesToTheKernel)
{
    struct Case {
        EncoderSettings settings;
        std::uint8_t properties;
    };
    // The properties byte is (pb * 5 + lp) * 9 + lc: lc 3, lp 0, pb 2 give (10 + 0) * 9 + 3 = 93,
    // or 0x5d. The last two cases reach lc + lp = 4, once through lc and once through lp.
    const Case cases[] = {
        {{}, 0x6d},  // lc 1 lp 2 pb 2, preset 6
        {{0, 0, 0, 0, false}, 0},
        {{3, 0, 2, 9, true}, 0x5d},
        {{4, 0, 4, 1, false}, 184},
        {{0, 4, 1, 2, false}, 81},
    };
    const Bytes kernel = kernel_like(200000);
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.properties});
        const Bytes payload = make_payload(kernel, c.settings, "vmlinux.bin");
        // Stops the test here if there is nothing behind the header, since the raw decoding below
        // subtracts 13 from the length.
        ASSERT_GT(payload.size(), 13u);
        EXPECT_EQ(payload[0], c.properties);
        EXPECT_EQ(le(payload, 5, 8), kernel.size());
        // The expected dictionary size comes from liblzma's own preset table, so it follows the
        // preset number and the extreme flag of each case.
        lzma_options_lzma preset {};
        lzma_lzma_preset(&preset, c.settings.preset | (c.settings.extreme ? LZMA_PRESET_EXTREME : 0));
        EXPECT_EQ(le(payload, 1, 4), preset.dict_size);
        EXPECT_EQ(alone_decode(payload), kernel);
        // Reaching the stream's end with end markers forbidden shows that the payload carries none
        // and stops by its size alone.
        EXPECT_EQ(decode_without_end_marker(payload, kernel.size(), c.settings.lc, c.settings.lp, c.settings.pb),
                  LZMA_STREAM_END);
    }
}

TEST(MakePayload, SmallestAndLargestKernels)
{
    for (std::size_t size : {std::size_t{1}, std::size_t{MAX_UNPACKED_SIZE}}) {
        SCOPED_TRACE(size);
        const Bytes kernel = kernel_like(size);
        const Bytes payload = make_payload(kernel, {1, 2, 2, 0, false}, "vmlinux.bin");
        EXPECT_EQ(le(payload, 5, 8), size);
        EXPECT_EQ(alone_decode(payload), kernel);
    }
}

TEST(CheckPayload, AcceptsTheLimitsAndSplitsTheProperties)
{
    // 224 is the highest valid properties byte: (4 * 5 + 4) * 9 + 8, which must split back into lc
    // 8, lp 4, pb 4.
    const PayloadHeader top = check_payload(header(224, MAX_UNPACKED_SIZE), "p");
    EXPECT_EQ(top.lc, 8u);
    EXPECT_EQ(top.lp, 4u);
    EXPECT_EQ(top.pb, 4u);
    EXPECT_EQ(top.unpacked_size, std::uint64_t{MAX_UNPACKED_SIZE});
    const PayloadHeader bottom = check_payload(header(0, 1), "p");
    EXPECT_EQ(bottom.lc + bottom.lp + bottom.pb, 0u);
    // The header bytes 00 00 80 00 read with the lowest byte first.
    EXPECT_EQ(bottom.dictionary_size, 0x800000u);
}

struct Refusal {
    const char* what;
    Bytes stream;
    std::vector<std::string> named;  // the value and the limit, as the message must show them
};

// One table serves both the direct calls to check_payload and the runs of the tool, so a case
// added here is tested both ways. It is built on first use and lives until the program ends, which
// keeps the returned reference valid.
const std::vector<Refusal>& header_refusals()
{
    static const std::vector<Refusal> refusals = [] {
        // Cut from 18 bytes to one less than a whole header.
        Bytes twelve = header(0x6d, 100);
        twelve.resize(12);
        // The bad values sit just past their limits: 225 follows the highest properties byte, and
        // 0x9a0001 the largest size. The size 2^32 + 16 has low 32 bits of only 16, so a check
        // that dropped the upper half would accept it.
        return std::vector<Refusal>{
            {"12 bytes", twelve, {"12 bytes", "13-byte"}},
            {"empty file", {}, {"0 bytes", "13-byte"}},
            {"properties 225", header(225, 100), {"225"}},
            {"properties 255", header(255, 100), {"255", "225"}},
            {"size 0", header(0x6d, 0), {"size 0", "1 byte"}},
            {"size 0x9a0001", header(0x6d, 0x9a0001), {"0x9a0001", "0x9a0000"}},
            {"size unknown", header(0x6d, ~std::uint64_t{0}), {"unknown", "0xffffffffffffffff", "0x9a0000"}},
            {"size 2^32 + 16", header(0x6d, (std::uint64_t{1} << 32) + 16), {"0x100000010", "bits 32 to 63", "0x9a0000"}},
        };
    }();
    return refusals;
}

TEST(CheckPayload, RefusesWhatTheLoaderCannotBoot)
{
    for (const Refusal& r : header_refusals()) {
        SCOPED_TRACE(r.what);
        try {
            check_payload(r.stream, "kernel.lzma");
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ToolError& error) {
            const std::string message = error.what();
            // rfind from position 0 can match only at the start, so the message has to begin with
            // the file's name.
            EXPECT_EQ(message.rfind("kernel.lzma: ", 0), 0u) << message;
            for (const std::string& part : r.named)
                EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in: " << message;
        }
    }
}

// The tool: each refusal exits 1, names the file, and leaves neither an output nor a temporary
// file, also where an earlier run had left an output.
TEST(PayloadTool, RefusalsLeaveNoOutput)
{
    struct Run {
        const char* what;
        std::vector<std::string> args;  // input file "in" written with `input` first
        Bytes input;
        std::vector<std::string> named;
        bool names_input = true;  // false where the refusal is about the options
    };
    std::vector<Run> runs;
    // The same bad headers go through the command line with the same expected message parts.
    for (const Refusal& r : header_refusals())
        runs.push_back({r.what, {"--ready", "in"}, r.stream, r.named});
    runs.push_back({"empty kernel", {"--kernel", "in"}, {}, {"0 bytes", "0x9a0000"}});
    runs.push_back({"kernel of 0x9a0001 bytes", {"--kernel", "in"}, Bytes(0x9a0001), {"0x9a0001", "0x9a0000"}});
    // lc 3 and lp 2 add up to 5, over the encoder's limit of 4. The message has to point to the
    // other way in: encode with lzma_alone, then pass the result with --ready.
    runs.push_back({"lc + lp above the encoder's", {"--kernel", "in", "--lc", "3", "--lp", "2"}, Bytes(100),
                    {"--lc 3 --lp 2", "lc + lp = 5", "above 4", "lzma_alone e", "-lc3 -lp2 -pb2", "--ready"}, false});
    runs.push_back({"unreadable input", {"--kernel", "absent"}, {}, {"absent"}});

    ScratchDirectory dir;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        // Removes the previous run's input, so that the case with the absent file starts without
        // one.
        std::filesystem::remove(dir.path("in"));
        if (run.args[1] == "in")
            write_bytes(dir.path("in"), run.input);
        write_bytes(dir.path("out"), header(0x6d, 100));  // an earlier run's good output
        std::vector<std::string> argv{VELMORA_PAYLOAD};
        // Only the two file names become paths in the scratch directory; options and their values
        // pass through unchanged.
        for (const std::string& arg : run.args)
            argv.push_back(arg == "in" || arg == "absent" ? dir.path(arg) : arg);
        argv.push_back("--out");
        argv.push_back(dir.path("out"));

        auto result = run_process(argv);
        EXPECT_EQ(result.status, 1) << result.err;
        // argv[2] is the full input path, behind the program and the --kernel or --ready option.
        if (run.names_input) {
            EXPECT_NE(result.err.find(argv[2]), std::string::npos) << result.err;
        }
        for (const std::string& part : run.named)
            EXPECT_NE(result.err.find(part), std::string::npos) << "no \"" << part << "\" in: " << result.err;
        EXPECT_FALSE(file_exists(dir.path("out")));
        // The input is the one entry allowed to remain, so a temporary file under any name fails
        // here. With the absent input the directory must be empty and the loop has no turns.
        for (const std::string& name : directory_entries(dir.path("")))
            EXPECT_EQ(name, "in") << "left behind";
    }
}

TEST(PayloadTool, ReadyStreamIsCopiedByteForByte)
{
    // lzma_alone encodes what liblzma will not: lc 8 lp 4 pb 4.
    ScratchDirectory dir;
    write_bytes(dir.path("vmlinux.bin"), kernel_like(50000));
    auto encode = run_process({"lzma_alone", "e", dir.path("vmlinux.bin"), dir.path("ready.lzma"), "-lc8", "-lp4",
                               "-pb4"});
    ASSERT_EQ(encode.status, 0) << encode.err;
    const Bytes ready = read_bytes(dir.path("ready.lzma"));
    // Confirms that the encoder took the three options: 224 stands for lc 8, lp 4, pb 4.
    ASSERT_EQ(ready.at(0), 224);

    auto copy = run_process({VELMORA_PAYLOAD, "--ready", dir.path("ready.lzma"), "--out", dir.path("payload")});
    ASSERT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(read_bytes(dir.path("payload")), ready);
}

TEST(PayloadTool, LzmaAloneDecodesWhatTheToolMakes)
{
    ScratchDirectory dir;
    const Bytes kernel = kernel_like(300000);
    write_bytes(dir.path("vmlinux.bin"), kernel);
    auto make = run_process({VELMORA_PAYLOAD, "--kernel", dir.path("vmlinux.bin"), "--preset", "9e", "--out",
                             dir.path("payload")});
    ASSERT_EQ(make.status, 0) << make.err;
    // The decoder gets no settings on its command line, so it has to take them and the size from
    // the payload's header.
    auto decode = run_process({"lzma_alone", "d", dir.path("payload"), dir.path("unpacked")});
    ASSERT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(read_bytes(dir.path("unpacked")), kernel);
}
