// Host stand-in for the platform: a recording UART at UART_BASE and recorders for the cache
// operations, the stop and the hand-off, so that host tests see exactly what the loader asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::host {

// UART register offsets that the loader may use.
inline constexpr std::uint32_t kThrOffset = 0x00;
inline constexpr std::uint32_t kLsrOffset = 0x14;
inline constexpr std::uint32_t kLsrThre = 0x20;

enum class access_kind { lsr_read, thr_write, other_read, other_write };

struct device_access {
  access_kind kind;
  std::uint32_t address;
  std::uint32_t value;  // the word written, or the word a read returned
  unsigned width;       // bytes
  bool operator==(const device_access&) const = default;
};

enum class cache_kind { dcache_writeback_invalidate, icache_invalidate, sync };

struct cache_event {
  cache_kind kind;
  machine_word address;  // 0 for sync
  bool operator==(const cache_event&) const = default;
};

// Thrown by stop_forever(): the test sees the stop instead of a hang.
struct stopped {};

// Thrown by jump_to_kernel(), carrying what the kernel would receive.
struct kernel_entered {
  machine_word entry;
  std::uint32_t args[4];
  machine_word ra;
  machine_word sp;
};

// One piece as the console sink received it: where it was and what it held at that moment.
struct console_piece {
  const char* text;
  std::int32_t length;
  std::string bytes;  // a copy of the piece's bytes, for lengths 0 and above
};

// Clears every log and sets the UART idle with no busy reads.
void reset();

// Every wait for THRE sees `busy_reads` reads with THRE clear before the read that shows it set.
// `ready_value` is the LSR word returned once THRE is set (0x20 or 0x60, say).
void set_lsr_busy_reads(unsigned busy_reads, std::uint32_t ready_value = 0x60);

const std::vector<device_access>& device_log();
const std::vector<cache_event>& cache_log();
const std::vector<console_piece>& console_pieces();

// The characters written to THR, low 8 bits of each word, in order.
std::string uart_line();
// The whole words written to THR, in order.
std::vector<std::uint32_t> thr_words();

}  // namespace platform::host
