// The boot flow: banner, payload header, decoding, the kernel's cache write-back and the hand-off.
#pragma once

#include <cstdint>

#include "platform/types.h"

extern "C" {
// Entered by a jump from startup with the boot monitor's a0..a3 and sp at LOADER_STACK_TOP - 16;
// ends in the jump into the kernel or in system_halt.
[[noreturn]] void decompress_and_boot(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3);

// Prints the halt message and spins for ever: the end of every failure of the boot flow.
[[noreturn]] void system_halt();
}

// Writes back and invalidates the data cache line, then invalidates the instruction cache line,
// of every 32-byte line that holds a byte of [start, start + size); no sync follows.
void kernel_cache_writeback(machine_word start, std::uint32_t size);
