#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "boot/boot_flow.h"
#include "platform/host/host_platform.h"

namespace {

using platform::host::cache_event;
using platform::host::cache_kind;

std::vector<cache_event> lines(std::initializer_list<machine_word> addresses) {
  std::vector<cache_event> events;
  for (const machine_word address : addresses) {
    events.push_back({cache_kind::dcache_writeback_invalidate, address});
    events.push_back({cache_kind::icache_invalidate, address});
  }
  return events;
}

TEST(KernelCacheWriteback, CoversExactlyTheLinesHoldingAByteDataLineFirstAndNoSync) {
  struct span_case {
    machine_word start;
    std::uint32_t size;
    std::vector<cache_event> expected;
  };
  const span_case cases[] = {
      {0x80060000, 0, {}},
      {0x80060000, 1, lines({0x80060000})},
      {0x80060000, 32, lines({0x80060000})},
      {0x80060000, 33, lines({0x80060000, 0x80060020})},
      {0x80060000, 64, lines({0x80060000, 0x80060020})},
      {0x8006001f, 2, lines({0x80060000, 0x80060020})},  // a start inside a line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    platform::host::reset();
    kernel_cache_writeback(c.start, c.size);
    EXPECT_EQ(platform::host::cache_log(), c.expected);
  }
}

TEST(KernelCacheWriteback, LargeKernelEndsOnTheLineOfItsLastByte) {
  platform::host::reset();
  kernel_cache_writeback(0x80060000, 4848108);
  const auto& log = platform::host::cache_log();
  ASSERT_EQ(log.size(), 2u * 151504);
  EXPECT_EQ(log.front(), (cache_event{cache_kind::dcache_writeback_invalidate, 0x80060000}));
  EXPECT_EQ(log.back(), (cache_event{cache_kind::icache_invalidate, 0x804ff9e0}));
  for (std::size_t i = 0; i < log.size(); i += 2) {
    ASSERT_EQ(log[i].address, log[i + 1].address);
    ASSERT_EQ(log[i].kind, cache_kind::dcache_writeback_invalidate);
    ASSERT_EQ(log[i + 1].kind, cache_kind::icache_invalidate);
    if (i > 0) {
      ASSERT_EQ(log[i].address, log[i - 2].address + 32);
    }
  }
}

}  // namespace
