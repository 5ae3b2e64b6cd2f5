// Points of the link layout. On the target each is a linker-script symbol whose address is its
// value; on the host each is a pointer that tests aim at buffers of their own. Code uses them the
// same way in both builds (`PAYLOAD_END - PAYLOAD_START`, `LZMA_WORKSPACE[i]`).
#pragma once

#include <cstdint>

#include "image/memory_map.h"

#if defined(__mips__)
extern "C" {
extern std::uint8_t PAYLOAD_START[];   // first byte of the LZMA-alone header
extern std::uint8_t PAYLOAD_END[];     // one past the image's last byte
extern std::uint32_t LOADER_BSS_START[];
extern std::uint32_t LOADER_BSS_END[];
extern std::uint32_t LOADER_STACK_TOP[];
extern std::uint32_t LZMA_WORKSPACE[];  // same address as LOADER_STACK_TOP; grows upward
}
#else
extern std::uint8_t* PAYLOAD_START;
extern std::uint8_t* PAYLOAD_END;
extern std::uint32_t* LOADER_STACK_TOP;
extern std::uint32_t* LZMA_WORKSPACE;
#endif
