// The formatted printer and console_printf, judged by the bytes that reach the UART line
// (where the sink has added a carriage return after every line feed).
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console_fixture.h"
#include "image/memory_map.h"
#include "image/texts.h"

namespace {

using words = std::vector<machine_word>;

machine_word word_of(const char* text) { return reinterpret_cast<machine_word>(text); }
machine_word word_of(std::int32_t number) { return static_cast<std::uint32_t>(number); }

const std::string kFatal = "fatal error in lp_Print!";
const std::string kText256(256, 't');
const std::string kText257(257, 'u');
const std::string kRun256(256, 'r');
const std::string kRun257(257, 'q');

struct print_case {
  std::string format;
  words arguments;
  std::string line;
};

const print_case kPrintCases[] = {
    // Formats that end early, and texts without conversions.
    {"", {}, ""},
    {"%", {}, ""},
    {"ab%", {}, "ab"},
    {"ab%-", {}, "ab"},
    {"ab%5", {}, "ab"},
    {"ab%l", {}, "ab"},
    {"ab%.", {}, "ab"},
    {"a\nb\n", {}, "a\n\rb\n\r"},
    {"\xe9t\xe9\x80", {}, "\xe9t\xe9\x80"},
    {kRun256, {}, kRun256},
    // Pass-through characters take no word; the words go to the conversions after them.
    {"%%", {}, "%"},
    {"%5%", {}, "%"},
    {"%300%", {}, "%"},
    {"%B", {}, "B"},
    {"%C%S%p", {}, "CSp"},
    {"%5.2f", {}, "f"},
    {"%i %d", {1, 2}, "i 1"},
    {"%0-5d", {42}, "-5d"},
    {"%--5d", {42}, "-5d"},
    {"%-ld", {42}, "ld"},
    {"%llx", {42}, "lx"},
    {"%ll", {42}, "l"},
    // "l" right after the "%" is stepped over.
    {"%l-5d", {42}, "42   "},
    {"%lc%ls%lu%lX", {65, word_of("bc"), word_of(-1), 171}, "Abc4294967295AB"},
    // Numbers.
    {"%005d", {3}, "00003"},
    {"%08b", {5}, "00000101"},
    {"%x", {0}, "0"},
    {"%d", {word_of(-123)}, "-123"},
    {"%D", {word_of(-7)}, "-7"},
    {"%d", {0x80000000u}, "-2147483648"},
    {"%u", {word_of(-1)}, "4294967295"},
    {"%U|%o|%O|%b", {7, 8, 8, 6}, "7|10|10|110"},
    {"%x|%X", {0xabcdef, 171}, "abcdef|AB"},
    {"%05d", {word_of(-5)}, "-0005"},
    {"%-05d", {word_of(-5)}, "-5   "},
    {"%5.3d", {42}, "   42"},
    {"Starting kernel at %08x...\n\n", {KERNEL_LOAD_ADDRESS},
     "Starting kernel at 80060000...\n\r\n\r"},
    {"%d %d %d %d %d %d", {1, 2, 3, 4, 5, 6}, "1 2 3 4 5 6"},
    // Characters: bits 7..0 of the word, padded with spaces only.
    {"%c", {65}, "A"},
    {"%c", {0x141}, "A"},
    {"%3c", {65}, "  A"},
    {"%03c", {65}, "  A"},
    {"%-3c", {65}, "A  "},
    {"%0c", {65}, "A"},
    {"%c", {10}, "\n\r"},
    {"[%c]", {0}, "[]"},  // a one-byte NUL field is dropped by the sink
    {"%2c", {0}, std::string(" \0", 2)},
    {"%-256c", {'x'}, "x" + std::string(255, ' ')},
    // Texts: never cut, padded with spaces only.
    {"%s", {word_of("abc")}, "abc"},
    {"%5s", {word_of("abc")}, "  abc"},
    {"%05s", {word_of("abc")}, "  abc"},
    {"%-5s", {word_of("abc")}, "abc  "},
    {"%5s", {word_of("abcdefg")}, "abcdefg"},
    {"%.2s", {word_of("abcdef")}, "abcdef"},
    {"[%s]", {word_of("")}, "[]"},
    {"%s", {word_of(kText256.c_str())}, kText256},
    {"%256d", {7}, std::string(255, ' ') + "7"},
    // Widths wrap modulo 2^32 and are signed.
    {"%4294967299d", {5}, "  5"},
    {"%-4294967299d|", {5}, "5  |"},
    {"%2147483648d", {5}, "5"},
    {"%4294967295x", {171}, "ab"},
    {"%2147483648s", {word_of("abc")}, "abc"},
    {"%2147483648c%c", {'A', 'B'}, "B"},  // prints nothing but takes its word
};

class LpPrintTest : public ConsoleTest {};

TEST_F(LpPrintTest, PutsTheFormattedTextOnTheLine) {
  for (const print_case& c : kPrintCases) {
    SCOPED_TRACE("format \"" + c.format + "\"");
    platform::host::reset();
    lp_Print(c.format.c_str(), c.arguments.data());
    EXPECT_EQ(line(), c.line);
  }
}

TEST_F(LpPrintTest, NumbersUseTheLowThirtyTwoBitsOfTheWord) {
  if constexpr (sizeof(machine_word) > 4) {
    const machine_word arguments[] = {(machine_word{1} << 32) | 0xab, ~machine_word{0} << 32 | 5};
    lp_Print("%x %d", arguments);
    EXPECT_EQ(line(), "ab 5");
  } else {
    GTEST_SKIP() << "the machine word is 32 bits here";
  }
}

struct fatal_case {
  std::string format;
  words arguments;
  std::string before;  // what stays on the line ahead of the fatal message
};

const fatal_case kFatalCases[] = {
    {kRun257, {}, ""},
    {"AB%d" + kRun257, {5}, "AB5"},
    {"ok\n%300d", {5}, "ok\n\r"},
    {"%257d", {7}, ""},
    {"%-257d", {7}, ""},
    {"%0257x", {7}, ""},
    {"%257c", {'c'}, ""},
    {"%-257c", {'c'}, ""},
    {"%257s", {word_of("abc")}, ""},
    {"%-257s", {word_of("abc")}, ""},
    {"x%s", {word_of(kText257.c_str())}, "x"},
    {"%4294967295s", {word_of(kText257.c_str())}, ""},
};

TEST_F(LpPrintTest, OversizedPieceSendsOnlyTheFatalMessageAndStops) {
  for (const fatal_case& c : kFatalCases) {
    SCOPED_TRACE("format \"" + c.format.substr(0, 20) + "\"");
    platform::host::reset();
    EXPECT_THROW(lp_Print(c.format.c_str(), c.arguments.data()), platform::host::stopped);
    // Nothing of the failing piece, no line end, no halt message, nothing after.
    EXPECT_EQ(line(), c.before + kFatal);
  }
}

// console_printf: one word per argument, in order, whatever its type.
TEST_F(ConsoleTest, PrintfPassesEveryArgumentAsOneWord) {
  const char* name = "loader";
  console_printf("%s:%d:%u:%x:%c:%s\n", name, -1, -1, 0xdeadbeefu, 'Z', "end");
  EXPECT_EQ(line(), "loader:-1:4294967295:deadbeef:Z:end\n\r");
}

TEST_F(ConsoleTest, PrintfWithoutArguments) {
  console_printf("Decompressing kernel... ");
  console_printf(text_done);
  EXPECT_EQ(line(), "Decompressing kernel... done!\n\r");
}

TEST_F(ConsoleTest, PrintfNarrowsIntegersToThirtyTwoBits) {
  console_printf("%d %u %x", INT32_MIN, static_cast<signed char>(-2), std::uint64_t{0x1234567890});
  EXPECT_EQ(line(), "-2147483648 4294967294 34567890");
}

}  // namespace
