// Register traffic of the UART transmitter and the console sink against the recording UART.
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console_fixture.h"
#include "image/memory_map.h"

namespace {

using platform::host::access_kind;
using platform::host::device_access;

constexpr std::uint32_t kLsr = UART_BASE + 0x14;
constexpr std::uint32_t kThr = UART_BASE + 0x00;

struct uart_timing {
  unsigned busy_reads;  // LSR reads with THRE clear before the one that shows it set
  std::uint32_t ready_value;
};

// The exact traffic for `words`: every THR write with a full THRE wait before and after it.
std::vector<device_access> expected_traffic(const std::vector<std::uint32_t>& words, uart_timing timing) {
  std::vector<device_access> traffic;
  auto wait = [&] {
    for (unsigned i = 0; i < timing.busy_reads; ++i)
      traffic.push_back({access_kind::lsr_read, kLsr, timing.ready_value & ~0x20u, 4});
    traffic.push_back({access_kind::lsr_read, kLsr, timing.ready_value, 4});
  };
  for (std::uint32_t word : words) {
    wait();
    traffic.push_back({access_kind::thr_write, kThr, word, 4});
    wait();
  }
  return traffic;
}

struct write_case {
  const char* name;
  std::string bytes;  // the piece; its size is the length handed over
  std::vector<std::uint32_t> thr_words;
};

const write_case kWriteCases[] = {
    {"plain byte", "A", {0x41}},
    {"lone line feed", "\n", {0x0a, 0x0d}},
    {"letter then line feed", "A\n", {0x41, 0x0a, 0x0d}},
    {"line feeds around a letter", "\n\nX\n", {0x0a, 0x0d, 0x0a, 0x0d, 0x58, 0x0a, 0x0d}},
    {"carriage return gets no partner", "\r\n", {0x0d, 0x0a, 0x0d}},
    {"two NULs", std::string("\0\0", 2), {0, 0}},
    {"letter then NUL", std::string("A\0", 2), {0x41, 0}},
    {"NUL then line feed", std::string("\0\n", 2), {0, 0x0a, 0x0d}},
    {"NUL inside the piece", std::string("AB\0CD", 5), {0x41, 0x42, 0, 0x43, 0x44}},
    {"high bytes are sign-extended", "\x80\xff\x7f", {0xffffff80, 0xffffffff, 0x7f}},
};

class ConsoleWriteTraffic : public ConsoleTest, public ::testing::WithParamInterface<uart_timing> {};

TEST_P(ConsoleWriteTraffic, EveryCharacterWaitsBeforeAndAfterItsWrite) {
  for (const write_case& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    platform::host::reset();
    platform::host::set_lsr_busy_reads(GetParam().busy_reads, GetParam().ready_value);
    console_write(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(platform::host::device_log(), expected_traffic(c.thr_words, GetParam()));
    EXPECT_EQ(platform::host::thr_words(), c.thr_words);
  }
}

// THRE at once, and waits of several reads ending on 0x20 alone or on 0x60 (bit 6 set too,
// which must neither end a wait early nor be waited for).
INSTANTIATE_TEST_SUITE_P(Timings, ConsoleWriteTraffic,
                         ::testing::Values(uart_timing{0, 0x60}, uart_timing{0, 0x20},
                                           uart_timing{3, 0x20}, uart_timing{4, 0x60}),
                         [](const ::testing::TestParamInfo<uart_timing>& info) {
                           return "busy" + std::to_string(info.param.busy_reads) + "_ready" +
                                  std::to_string(info.param.ready_value);
                         });

TEST_F(ConsoleTest, LengthBoundsThePieceNotItsNul) {
  console_write("ABC", 2);
  EXPECT_EQ(platform::host::thr_words(), (std::vector<std::uint32_t>{0x41, 0x42}));
}

TEST_F(ConsoleTest, PiecesThatSendNothingTouchNoRegister) {
  const char nul_then_text[] = "\0AB";
  const struct {
    const char* name;
    const char* text;
    std::int32_t length;
  } cases[] = {
      {"length 0", "AB", 0},
      {"length -1", "AB", -1},
      {"length 0x80000000", "AB", INT32_MIN},
      {"one NUL byte", nul_then_text, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console_write(c.text, c.length);
    EXPECT_TRUE(platform::host::device_log().empty());
  }
}

TEST_F(ConsoleTest, UartPutcWritesTheWholeWord) {
  platform::host::set_lsr_busy_reads(2, 0x60);
  uart_putc(-1);
  uart_putc(0x141);
  EXPECT_EQ(platform::host::device_log(), expected_traffic({0xffffffff, 0x141}, {2, 0x60}));
}

}  // namespace
