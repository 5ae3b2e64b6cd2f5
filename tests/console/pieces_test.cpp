// The pieces lp_Print hands to the sink: every literal run (empty ones too), each field or
// pass-through, and the end piece, in order; what the UART line alone cannot show.
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console_fixture.h"
#include "image/texts.h"

namespace {

using platform::host::console_piece;

enum class from { format, field, end };

struct expected_piece {
  from source;
  std::string bytes;
};

struct pieces_case {
  const char* format;
  std::vector<std::uint32_t> words;
  std::vector<expected_piece> pieces;
};

const expected_piece kEnd{from::end, std::string(1, '\0')};

class Pieces : public ConsoleTest {};

TEST_F(Pieces, EveryRunFieldAndTheEndPieceGoToTheSinkInOrder) {
  const pieces_case cases[] = {
      {"", {}, {{from::format, ""}, kEnd}},
      {"abc", {}, {{from::format, "abc"}, kEnd}},
      {"a%db", {5}, {{from::format, "a"}, {from::field, "5"}, {from::format, "b"}, kEnd}},
      {"%d%d", {1, 2},
       {{from::format, ""}, {from::field, "1"}, {from::format, ""}, {from::field, "2"}, {from::format, ""}, kEnd}},
      {"%%", {}, {{from::format, ""}, {from::format, "%"}, {from::format, ""}, kEnd}},
      {"%5.2f", {}, {{from::format, ""}, {from::format, "f"}, {from::format, ""}, kEnd}},
      // A conversion cut short by the NUL adds only the empty run behind it.
      {"ab%", {}, {{from::format, "ab"}, {from::format, ""}, kEnd}},
      {"ab%-05.", {}, {{from::format, "ab"}, {from::format, ""}, kEnd}},
      {"%c", {0}, {{from::format, ""}, {from::field, std::string(1, '\0')}, {from::format, ""}, kEnd}},
      {"Starting kernel at %08x...\n\n", {0x80060000},
       {{from::format, "Starting kernel at "}, {from::field, "80060000"}, {from::format, "...\n\n"}, kEnd}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    platform::host::reset();
    std::vector<machine_word> words(c.words.begin(), c.words.end());
    words.push_back(0);
    lp_Print(c.format, words.data());

    const auto& got = platform::host::console_pieces();
    ASSERT_EQ(got.size(), c.pieces.size());
    const char* const format_end = c.format + std::string(c.format).size() + 1;
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& want = c.pieces[i];
      ASSERT_EQ(got[i].length, static_cast<std::int32_t>(want.bytes.size()));
      EXPECT_EQ(got[i].bytes, want.bytes);
      const bool in_format = got[i].text >= c.format && got[i].text + got[i].length <= format_end;
      switch (want.source) {
        case from::format:
          EXPECT_TRUE(in_format) << "runs and pass-throughs are sent from the format, uncopied";
          break;
        case from::field:
          EXPECT_FALSE(in_format) << "fields are built in the field buffer";
          break;
        case from::end:
          EXPECT_EQ(got[i].text, text_empty) << "the end piece is the empty text's NUL";
          break;
      }
    }
  }
}

TEST_F(Pieces, AFailingPieceIsNeverSentOnlyTheFatalMessage) {
  const std::string run(257, 'q');
  const std::string format = "AB%d" + run;
  const machine_word words[] = {5};
  EXPECT_THROW(lp_Print(format.c_str(), words), platform::host::stopped);
  const auto& got = platform::host::console_pieces();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].bytes, "AB");
  EXPECT_EQ(got[1].bytes, "5");
  EXPECT_EQ(got[2].text, text_print_fatal);
  EXPECT_EQ(got[2].length, 24);
}

}  // namespace
