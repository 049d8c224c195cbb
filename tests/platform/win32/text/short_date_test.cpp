#include "platform/win32/text/short_date.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

constexpr std::uint32_t Stamp(unsigned year, unsigned month, unsigned day, unsigned low = 0) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | low;
}

class ShortDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_TIME, nullptr);
    ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_TIME, saved_.c_str()); }
  std::string saved_;
};

TEST_F(ShortDateTest, WritesTheLocalesShortDateFromTheHighWord) {
  struct Case {
    std::uint32_t stamp;
    const char* text;
  };
  const Case cases[] = {
      {Stamp(1996, 8, 24), "08/24/96"},
      {Stamp(1995, 7, 11, 0xFFFF), "07/11/95"},  // the time word plays no part
      {Stamp(1980, 1, 1), "01/01/80"},
      {Stamp(2107, 12, 31), "12/31/07"},
      {Stamp(1996, 2, 29), "02/29/96"},
      {Stamp(2000, 2, 29), "02/29/00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(win32::ShortDateFromStamp(c.stamp), c.text);
  }
}

TEST_F(ShortDateTest, StampsWithoutAValidDateGiveAQuestionMark) {
  struct Case {
    const char* name;
    std::uint32_t stamp;
  };
  const Case cases[] = {
      {"start value 0", 0},
      {"failure value -1", 0xFFFFFFFFu},
      {"time only", 0x0000BF7Du},
      {"month 0", Stamp(1996, 0, 24)},
      {"day 0", Stamp(1996, 8, 0)},
      {"month 13", Stamp(1996, 13, 1)},
      {"April 31", Stamp(1996, 4, 31)},
      {"February 29 of a common year", Stamp(1997, 2, 29)},
      {"February 29, 2100", Stamp(2100, 2, 29)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(win32::ShortDateFromStamp(c.stamp), "?");
  }
}

}  // namespace
