#include "image/tools/payload.h"

#include <lzma.h>

#include "image/memory_map.h"
#include "image/tools/tool_error.h"

namespace velmora::image {

namespace {

constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
const std::string kUnpackedLimit = hex_and_decimal(MAX_UNPACKED_SIZE) + " bytes (MAX_UNPACKED_SIZE)";

std::string unsigned_text(unsigned value) { return std::to_string(value); }

}  // namespace

PayloadHeader check_payload(const std::vector<std::uint8_t>& stream, const std::string& name)
{
    if (stream.size() < kPayloadHeaderSize)
        throw ToolError(name + ": " + std::to_string(stream.size()) +
                        " bytes is shorter than the 13-byte LZMA-alone header");

    PayloadHeader header {};
    header.properties = stream[0];
    for (int i = 0; i < 4; ++i)
        header.dictionary_size |= std::uint32_t{stream[1 + i]} << (8 * i);
    for (int i = 0; i < 8; ++i)
        header.unpacked_size |= std::uint64_t{stream[5 + i]} << (8 * i);

    if (header.properties >= kPropertiesLimit)
        throw ToolError(name + ": properties byte " + unsigned_text(header.properties) +
                        " is not below the limit 225 (lc + 9 lp + 45 pb with lc <= 8, lp <= 4, pb <= 4); "
                        "the loader halts on it");
    header.pb = header.properties / 45;
    header.lp = header.properties % 45 / 9;
    header.lc = header.properties % 9;

    const std::uint64_t size = header.unpacked_size;
    if (size == kUnknownSize)
        throw ToolError(name + ": unpacked size is unknown (all ones, 0xffffffffffffffff); the loader "
                        "needs the true size, 1 to " + kUnpackedLimit);
    if (size >> 32 != 0)
        throw ToolError(name + ": unpacked size " + hex_and_decimal(size) +
                        " has bits 32 to 63 set; the loader keeps only the low 32 bits and needs 1 to " +
                        kUnpackedLimit);
    if (size == 0)
        throw ToolError(name + ": unpacked size 0 is below the minimum of 1 byte");
    if (size > MAX_UNPACKED_SIZE)
        throw ToolError(name + ": unpacked size " + hex_and_decimal(size) + " is above the limit " +
                        kUnpackedLimit + ": the kernel would reach the loader's link address " +
                        "0x80a00000");
    return header;
}

void check_settings(const EncoderSettings& s)
{
    if (s.lc > 8)
        throw ToolError("--lc " + unsigned_text(s.lc) + " is above the limit 8");
    if (s.lp > 4)
        throw ToolError("--lp " + unsigned_text(s.lp) + " is above the limit 4");
    if (s.pb > 4)
        throw ToolError("--pb " + unsigned_text(s.pb) + " is above the limit 4");
    if (s.preset > 9)
        throw ToolError("--preset " + unsigned_text(s.preset) + " is above the limit 9");
    if (s.lc + s.lp > kEncoderLcLpLimit)
        throw ToolError("--lc " + unsigned_text(s.lc) + " --lp " + unsigned_text(s.lp) + ": lc + lp = " +
                        unsigned_text(s.lc + s.lp) +
                        " is above 4, the most liblzma's LZMA1 encoder accepts (the loader itself takes up "
                        "to 12); make the stream with `lzma_alone e KERNEL STREAM -lc" + unsigned_text(s.lc) +
                        " -lp" + unsigned_text(s.lp) + " -pb" + unsigned_text(s.pb) +
                        "` and pass it with --ready STREAM");
}

std::vector<std::uint8_t> make_payload(const std::vector<std::uint8_t>& kernel,
                                       const EncoderSettings& settings, const std::string& name)
{
    check_settings(settings);
    if (kernel.empty())
        throw ToolError(name + ": the kernel is empty (0 bytes); it must hold 1 to " + kUnpackedLimit);
    if (kernel.size() > MAX_UNPACKED_SIZE)
        throw ToolError(name + ": kernel of " + hex_and_decimal(kernel.size()) +
                        " bytes is above the limit " + kUnpackedLimit +
                        ": unpacked, it would reach the loader's link address 0x80a00000");

    lzma_options_lzma options {};
    if (lzma_lzma_preset(&options, settings.preset | (settings.extreme ? LZMA_PRESET_EXTREME : 0)))
        throw ToolError("liblzma does not know preset " + unsigned_text(settings.preset));
    options.lc = settings.lc;
    options.lp = settings.lp;
    options.pb = settings.pb;
    // LZMA1EXT without LZMA_LZMA1EXT_ALLOW_EOPM: no end marker, the header carries the size.
    // (Plain LZMA_FILTER_LZMA1 always ends the stream with one.)
    options.ext_flags = 0;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw ToolError("liblzma refuses the encoder settings lc " + unsigned_text(settings.lc) + " lp " +
                        unsigned_text(settings.lp) + " pb " + unsigned_text(settings.pb) + " preset " +
                        unsigned_text(settings.preset));

    std::vector<std::uint8_t> payload(kPayloadHeaderSize);
    payload[0] = static_cast<std::uint8_t>((settings.pb * 5 + settings.lp) * 9 + settings.lc);
    for (int i = 0; i < 4; ++i)
        payload[1 + i] = static_cast<std::uint8_t>(options.dict_size >> (8 * i));
    const std::uint64_t size = kernel.size();
    for (int i = 0; i < 8; ++i)
        payload[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));

    stream.next_in = kernel.data();
    stream.avail_in = kernel.size();
    std::uint8_t buffer[1 << 16];
    lzma_ret result;
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = lzma_code(&stream, LZMA_FINISH);
        payload.insert(payload.end(), buffer, stream.next_out);
    } while (result == LZMA_OK);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        throw ToolError(name + ": liblzma failed to compress the kernel (error " +
                        std::to_string(static_cast<int>(result)) + ")");

    check_payload(payload, name);
    return payload;
}

}  // namespace velmora::image
