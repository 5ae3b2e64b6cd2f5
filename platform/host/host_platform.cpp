/*
 * Records what the loader asks of the platform in four pieces of file-level state, which the
 * accessors hand out for tests to inspect. Device accesses, cache operations with syncs, and
 * console pieces go into separate logs, so order is kept within a log but not between logs. The
 * UART is simulated just far enough to make a polling loop wait, and its text is rebuilt from the
 * device log. The stop and the hand-off leave by exception. Call reset() between tests, since the
 * state outlives a test.
 */
#include "platform/host/host_platform.h"

#include "image/memory_map.h"
#include "platform/platform.h"

namespace platform::host {
namespace {

struct uart_model {
  unsigned busy_reads = 0;
  std::uint32_t ready_value = 0x60;
  unsigned busy_left = 0;  // reads still to show THRE clear in the current wait
  bool waiting = false;    // a wait is in progress (the previous LSR read showed THRE clear)
};

uart_model uart;
std::vector<device_access> devices;
std::vector<cache_event> caches;
std::vector<console_piece> pieces;

}  // namespace

void reset() {
  uart = uart_model{};
  devices.clear();
  caches.clear();
  pieces.clear();
}

void set_lsr_busy_reads(unsigned busy_reads, std::uint32_t ready_value) {
  // With busy_reads 2 and ready_value 0x60, a wait reads 0x40, 0x40, 0x60. Clearing the wait state
  // below makes the new setting apply from the next LSR read.
  uart.busy_reads = busy_reads;
  uart.ready_value = ready_value;
  uart.busy_left = 0;
  uart.waiting = false;
}

const std::vector<device_access>& device_log() { return devices; }
const std::vector<cache_event>& cache_log() { return caches; }
const std::vector<console_piece>& console_pieces() { return pieces; }

std::string uart_line() {
  std::string line;
  for (const auto& access : devices) {
    if (access.kind == access_kind::thr_write) line.push_back(static_cast<char>(access.value & 0xff));
  }
  return line;
}

std::vector<std::uint32_t> thr_words() {
  std::vector<std::uint32_t> words;
  for (const auto& access : devices) {
    if (access.kind == access_kind::thr_write) words.push_back(access.value);
  }
  return words;
}

}  // namespace platform::host

namespace platform {

using namespace platform::host;

std::uint32_t device_read32(std::uint32_t address) {
  if (address != UART_BASE + kLsrOffset) {
    devices.push_back({access_kind::other_read, address, 0, 4});
    return 0;
  }
  // A wait begins with the first read after anything but an LSR read that showed THRE clear.
  if (!uart.waiting) uart.busy_left = uart.busy_reads;
  std::uint32_t value;
  if (uart.busy_left > 0) {
    --uart.busy_left;
    uart.waiting = true;
    value = uart.ready_value & ~kLsrThre;
  } else {
    uart.waiting = false;
    value = uart.ready_value;
  }
  devices.push_back({access_kind::lsr_read, address, value, 4});
  return value;
}

void device_write32(std::uint32_t address, std::uint32_t value) {
  // A write ends the current wait, so the next LSR read reloads busy_left.
  uart.waiting = false;
  const access_kind kind = address == UART_BASE + kThrOffset ? access_kind::thr_write : access_kind::other_write;
  devices.push_back({kind, address, value, 4});
}

void dcache_writeback_invalidate_line(machine_word address) {
  caches.push_back({cache_kind::dcache_writeback_invalidate, address});
}

void icache_invalidate_line(machine_word address) {
  caches.push_back({cache_kind::icache_invalidate, address});
}

void sync() { caches.push_back({cache_kind::sync, 0}); }

void note_console_piece(const char* text, std::int32_t length) {
  // For a length of 0 or below, text is stored as a pointer and never dereferenced here.
  pieces.push_back({text, length, length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string()});
}

void stop_forever() { throw stopped{}; }

void jump_to_kernel(machine_word entry, const std::uint32_t args[4], machine_word ra, machine_word sp) {
  // The four arguments are copied into the exception, because the caller's array may be gone once
  // the stack unwinds.
  throw kernel_entered{entry, {args[0], args[1], args[2], args[3]}, ra, sp};
}

}  // namespace platform
