// Number fields: every layout of sign, digits and pads, and nothing written past the field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "image/memory_map.h"

namespace {

struct number_case {
  std::uint32_t value;
  std::uint32_t base;
  std::int32_t negative;
  std::int32_t width;
  std::int32_t left_adjust;
  char pad_char;
  std::int32_t upper_case;
  std::string field;
};

const std::string kOnes32(32, '1');

const number_case kNumberCases[] = {
    {0, 10, 0, 0, 0, ' ', 0, "0"},
    {123, 10, 0, 7, 1, ' ', 0, "123    "},
    {123, 10, 0, 7, 0, ' ', 0, "    123"},
    {123, 10, 0, 7, 0, '0', 0, "0000123"},
    {123, 10, 1, 7, 1, ' ', 0, "-123   "},
    {123, 10, 1, 7, 0, ' ', 0, "   -123"},
    {123, 10, 1, 7, 0, '0', 0, "-000123"},
    {123, 10, 1, 7, 1, '0', 0, "-123   "},  // left adjustment pads with spaces
    {5, 10, 1, 5, 0, '0', 0, "-0005"},
    {5, 10, 1, 1, 0, '0', 0, "-5"},
    {5, 10, 1, 2, 0, '0', 0, "-5"},  // zero padding with no pads to add
    {0, 10, 1, 3, 0, '0', 0, "-00"},
    {123, 10, 0, 2, 0, ' ', 0, "123"},
    {123, 10, 1, 2, 0, '0', 0, "-123"},
    {123, 10, 0, -5, 0, ' ', 0, "123"},
    {123, 10, 0, INT32_MIN, 1, ' ', 0, "123"},  // top bit set: no minimum
    {0, 10, 1, 0, 0, ' ', 0, "-0"},             // the sign follows the flag alone
    {2147483648u, 10, 1, 0, 0, ' ', 0, "-2147483648"},
    {4294967295u, 10, 0, 0, 0, ' ', 0, "4294967295"},
    {4294967295u, 8, 0, 0, 0, ' ', 0, "37777777777"},
    {4294967295u, 16, 0, 0, 0, ' ', 0, "ffffffff"},
    {4294967295u, 16, 0, 0, 0, ' ', 1, "FFFFFFFF"},
    {0x9abcdef0u, 16, 0, 0, 0, ' ', 0, "9abcdef0"},
    {4294967295u, 2, 0, 0, 0, ' ', 0, kOnes32},
    {4294967295u, 2, 1, 0, 0, ' ', 0, "-" + kOnes32},
    {10, 2, 0, 8, 0, '0', 0, "00001010"},
    {171, 16, 0, 4, 0, '0', 1, "00AB"},
    {171, 16, 0, 4, 1, '0', 0, "ab  "},
    {171, 16, 1, 5, 0, ' ', 0, "  -ab"},
    {171, 16, 1, 6, 0, '*', 0, "***-ab"},  // any pad but "0" stands before the sign
    {171, 16, 1, 6, 1, '*', 0, "-ab   "},
    {KERNEL_LOAD_ADDRESS, 16, 0, 8, 0, '0', 0, "80060000"},
    {7, 10, 0, 256, 0, ' ', 0, std::string(255, ' ') + "7"},
    {7, 10, 1, 256, 0, '0', 0, "-" + std::string(254, '0') + "7"},
    {7, 10, 1, 256, 1, ' ', 0, "-7" + std::string(254, ' ')},
};

TEST(FormatNumber, WritesExactlyTheFieldAndReturnsItsLength) {
  for (const number_case& c : kNumberCases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << " base " << c.base << " negative "
                                    << c.negative << " width " << c.width << " left "
                                    << c.left_adjust << " pad '" << c.pad_char << "' upper "
                                    << c.upper_case);
    // Room for the field plus a guard zone; the earlier contents must play no part.
    for (char fill : {'\0', '#'}) {
      char buffer[PRINT_FIELD_LIMIT + 16];
      std::memset(buffer, fill, sizeof buffer);
      const std::int32_t length = format_number(buffer, c.value, c.base, c.negative, c.width,
                                                c.left_adjust, c.pad_char, c.upper_case);
      ASSERT_EQ(length, static_cast<std::int32_t>(c.field.size()));
      EXPECT_EQ(std::string(buffer, c.field.size()), c.field);
      EXPECT_EQ(std::string(buffer + length, sizeof buffer - length), std::string(sizeof buffer - length, fill))
          << "written past the field";
    }
  }
}

}  // namespace
