#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The letters' neighbours in ASCII ('@', '[', '`', '{') and the Latin-1 letters above 0x7F
// stay as they are: a range one off either way, or folding by clearing bit 5, shows here.
TEST(AsciiFoldTest, OnlyTheLettersAToZFold) {
  struct Case {
    char in;
    char out;
  };
  const Case cases[] = {{'A', 'a'},       {'Z', 'z'},       {'M', 'm'},      {'a', 'a'}, {'z', 'z'},
                        {'@', '@'},       {'[', '['},       {'`', '`'},      {'{', '{'}, {'0', '0'},
                        {'\xC0', '\xC0'}, {'\xDE', '\xDE'}, {'\xE0', '\xE0'}};
  for (const Case& c : cases) {
    EXPECT_EQ(common::FoldAscii(c.in), c.out) << static_cast<int>(c.in);
    EXPECT_EQ(common::FoldAscii(static_cast<unsigned char>(c.in)),
              static_cast<unsigned char>(c.out));
  }
  // A UTF-16 unit whose low byte is a capital is no ASCII letter.
  EXPECT_EQ(common::FoldAscii(u'\u0141'), u'\u0141');
  EXPECT_EQ(common::FoldAscii(u'Q'), u'q');
}

TEST(AsciiFoldTest, EqualityAndFoldedCopyAgree) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {{"WS2_32.DLL", "ws2_32.dll", true},
                        {"System", "SYSTEM", true},
                        {"", "", true},
                        {"ws2_32.dll", "ws2_32.dl", false},
                        {"a@", "a`", false},
                        {"\xC9t\xE9", "\xE9t\xE9", false},
                        {std::string("a\0b", 3), std::string("A\0B", 3), true}};
  for (const Case& c : cases) {
    EXPECT_EQ(common::EqualsFoldedAscii(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(common::FoldedAscii(c.a) == common::FoldedAscii(c.b), c.equal) << c.a;
  }
  static_assert(common::EqualsFoldedAscii("TLabel", "tlabel"));
}

}  // namespace
