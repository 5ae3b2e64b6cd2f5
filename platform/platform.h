// The only code that touches the processor or a device. On the target these are inline MIPS
// instructions (platform/mips/); on the host they are stand-ins that record what was asked
// (platform/host/), chosen at build time, never through function pointers.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

// One 32-bit load from / store to a device register at an uncached address.
std::uint32_t device_read32(std::uint32_t address);
void device_write32(std::uint32_t address, std::uint32_t value);

// Hit_Writeback_Inv_D (cache op 0x15) on the line holding `address`.
void dcache_writeback_invalidate_line(machine_word address);
// Hit_Invalidate_I (cache op 0x10) on the line holding `address`.
void icache_invalidate_line(machine_word address);
void sync();

// Called by the console sink with every piece it is handed, before anything else: nothing on the
// target; the host stand-in records the pieces, which the UART line alone cannot show (an empty
// run, the end piece).
void note_console_piece(const char* text, std::int32_t length);

// Spin for ever, doing nothing. The end of every failure.
[[noreturn]] void stop_forever();

// The hand-off: a0..a3 get args[0..3], ra gets `ra`, sp gets `sp`, then a plain jump
// (no link) to `entry`.
[[noreturn]] void jump_to_kernel(machine_word entry, const std::uint32_t args[4], machine_word ra,
                                 machine_word sp);

}  // namespace platform

#if defined(__mips__)
#include "platform/mips/platform_inline.h"
#endif
