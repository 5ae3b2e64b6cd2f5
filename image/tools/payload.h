// The payload: one LZMA-alone stream of the kernel, 13-byte header then the range-coded data.
// Everything here refuses, with a ToolError, what the loader could not boot: it tests only the
// properties byte itself and trusts the unpacked size, so the build has to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::image {

inline constexpr std::size_t kPayloadHeaderSize = 13;
inline constexpr unsigned kPropertiesLimit = 225;  // lc + 9 lp + 45 pb with lc <= 8, lp, pb <= 4
inline constexpr unsigned kEncoderLcLpLimit = 4;    // liblzma's LZMA1 encoder: lc + lp <= 4

struct PayloadHeader {
    std::uint8_t properties;
    std::uint32_t dictionary_size;
    std::uint64_t unpacked_size;
    unsigned lc, lp, pb;
};

// Reads and checks the header of an LZMA-alone stream. `name` (the file) goes into messages.
// Refuses: fewer than 13 bytes; properties 225 or more; an unpacked size that is unknown (all
// ones), has bits 32 to 63 set, is 0 or is above MAX_UNPACKED_SIZE.
PayloadHeader check_payload(const std::vector<std::uint8_t>& stream, const std::string& name);

struct EncoderSettings {
    unsigned lc = 1, lp = 2, pb = 2;  // suits 32-bit MIPS code
    unsigned preset = 6;              // 0..9; picks the dictionary size and match finder effort
    bool extreme = false;
};

// Refuses settings out of range, and lc + lp above what liblzma's encoder accepts.
void check_settings(const EncoderSettings& settings);

// Compresses a raw kernel (1 to MAX_UNPACKED_SIZE bytes, else refused) into an LZMA-alone stream
// whose header holds the true unpacked size and whose data carries no end marker. The header's
// dictionary size is the preset's.
std::vector<std::uint8_t> make_payload(const std::vector<std::uint8_t>& kernel,
                                       const EncoderSettings& settings, const std::string& name);

}  // namespace velmora::image
