#include "boot/boot_flow.h"
#include "image/memory_map.h"
#include "platform/platform.h"

void kernel_cache_writeback(machine_word start, std::uint32_t size) {
  if (size == 0) return;
  constexpr machine_word kLineMask = ~static_cast<machine_word>(CACHE_LINE_SIZE - 1);
  const machine_word last = (start + size - 1) & kLineMask;
  for (machine_word line = start & kLineMask;; line += CACHE_LINE_SIZE) {
    // Data line first: its bytes must be in RAM before the instruction line is refetched.
    platform::dcache_writeback_invalidate_line(line);
    platform::icache_invalidate_line(line);
    if (line == last) break;
  }
}
