#include "platform/win32/text/code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {
namespace {

// ASCII runs are copied whole around the characters that need more bytes, so the rows put
// such characters first, last, side by side and between runs.
TEST(CodePageTest, Utf8FromAnsiKeepsAsciiRunsAndEncodesTheRest) {
  struct Case {
    const char* name;
    std::string ansi;
    std::string utf8;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII only", "Tamsel 4.10.1998", "Tamsel 4.10.1998"},
      {"NUL is ASCII", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"first and last", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"side by side", "\xA9\x80", "\xC2\xA9\xE2\x82\xAC"},
      {"between runs", "(c)\xA9 1998", "(c)\xC2\xA9 1998"},
      {"undefined byte is its C1 control", "a\x81", "a\xC2\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8FromAnsi(c.ansi), c.utf8);
  }
}

// Little-endian units straight from a block: as the UTF-16 string conversion, stopping where
// the output is full and ignoring a trailing odd byte.
TEST(CodePageTest, AnsiFromUtf16LeMatchesTheStringConversion) {
  const std::vector<std::uint8_t> bytes = {'A',  0,    0xE9, 0,    0xAC, 0x20, 0x3D,
                                           0xD8, 0x00, 0xDE, 0x00, 0xDC, 'Z',  0};
  const std::u16string units = {u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, u'Z'};
  ASSERT_EQ(AnsiFromUtf16(units), "A\xE9\x80??Z");
  std::string out(8, '#');
  EXPECT_EQ(AnsiFromUtf16Le(bytes, out), 6u);
  EXPECT_EQ(out, "A\xE9\x80??Z##");
  std::string odd(8, '#');
  EXPECT_EQ(AnsiFromUtf16Le(std::span(bytes).first(5), odd), 2u);
  EXPECT_EQ(odd, "A\xE9######");
  std::string short_out(3, '#');
  EXPECT_EQ(AnsiFromUtf16Le(bytes, short_out), 3u);
  EXPECT_EQ(short_out, "A\xE9\x80");
}

}  // namespace
}  // namespace win32
