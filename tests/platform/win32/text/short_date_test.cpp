/*
 * Tests win32::ShortDateFromStamp, which turns the date in the high word of a 32-bit stamp into
 * short-date text of the current LC_TIME locale, or "?" when there is no valid date. The locale is
 * process-wide state, so each fixture saves it before a test and puts it back afterwards. One
 * fixture pins the C locale to check the date fields. The other builds its own locales once per
 * suite with localedef, points LOCPATH at them and checks how their text ends up in code page
 * 1252.
 */
#include "platform/win32/text/short_date.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Packs years since 1980 from bit 25, the month from bit 21, the day from bit 16 and the time word
// below. Stamp(1996, 8, 24) is 16 << 25 | 8 << 21 | 24 << 16, or 0x21180000. Nothing is masked or
// checked, so month 0 or 13 can be built on purpose, but a field too wide for its bits would spill
// into the next.
constexpr std::uint32_t Stamp(unsigned year, unsigned month, unsigned day, unsigned low = 0) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | low;
}

class ShortDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because a later setlocale call may overwrite the buffer it returns.
    saved_ = std::setlocale(LC_TIME, nullptr);
    // The C locale's short date is month/day/two-digit year, which the expected texts rely on.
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
  // 1980 and 2107 are the ends of the seven-bit year, 0 and 127. 2000 is a leap year because it
  // divides by 400.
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
  // All bits set reads as month 15, day 31, and a time-only stamp as month 0, day 0. 2100 divides
  // by 100 but not by 400, so it has no February 29.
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

// Locales written for the test, whose short date holds characters beyond ASCII: the date must be
// read in LC_TIME's code set, whatever LC_CTYPE says.
class ShortDateLocaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning here leaves root_ empty, which SetUp takes as the sign to skip.
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
      return;
    }
    std::string templ = (std::filesystem::temp_directory_path() / "tamsel-locale-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer. root_ is set
    // only once the directory exists, so the teardown never removes anything else.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    const struct {
      const char* name;
      const char* charmap;
      const char* d_fmt;
    } locales[] = {
        {"tm_TM.UTF-8", "UTF-8", "%Y<U5E74>%m<U00E9>%d<U20AC>"},
        {"tm_TM.KOI8-R", "KOI8-R", "%d.%m.%Y <U0433>."},
        {"tm_TM.ISO-8859-15", "ISO-8859-15", "%d<U20AC>%m<U00E9>%y"},
    };
    for (const auto& l : locales) {
      const std::filesystem::path source = *root_ / (std::string(l.name) + ".src");
      // The temporary stream closes at the end of this statement, so the source is fully written
      // before localedef reads it.
      std::ofstream(source) << "LC_TIME\n"
                               "abday \"Sun\";\"Mon\";\"Tue\";\"Wed\";\"Thu\";\"Fri\";\"Sat\"\n"
                               "day \"Sunday\";\"Monday\";\"Tuesday\";\"Wednesday\";\"Thursday\";"
                               "\"Friday\";\"Saturday\"\n"
                               "abmon \"Jan\";\"Feb\";\"Mar\";\"Apr\";\"May\";\"Jun\";\"Jul\";"
                               "\"Aug\";\"Sep\";\"Oct\";\"Nov\";\"Dec\"\n"
                               "mon \"January\";\"February\";\"March\";\"April\";\"May\";\"June\";"
                               "\"July\";\"August\";\"September\";\"October\";\"November\";"
                               "\"December\"\n"
                               "am_pm \"AM\";\"PM\"\n"
                               "d_t_fmt \"%a %d %b %Y %T\"\n"
                            << "d_fmt \"" << l.d_fmt << "\"\n"
                            << "t_fmt \"%T\"\nt_fmt_ampm \"%r\"\nEND LC_TIME\n";
      // -c: the other categories are left undefined on purpose, which localedef warns about.
      const std::string command = "localedef -c -i '" + source.string() + "' -f " + l.charmap +
                                  " '" + (*root_ / l.name).string() + "' >/dev/null 2>&1";
      // Its status counts the warnings -c lets through; the file it makes is what counts here.
      [[maybe_unused]] const int status = std::system(command.c_str());
      ASSERT_TRUE(std::filesystem::exists(*root_ / l.name / "LC_TIME")) << command;
    }
  }
  static void TearDownTestSuite() {
    if (root_) {
      std::filesystem::remove_all(*root_);
      root_.reset();
    }
  }

  void SetUp() override {
    if (!root_) {
      GTEST_SKIP() << "localedef is not installed";
    }
    saved_time_ = std::setlocale(LC_TIME, nullptr);
    saved_ctype_ = std::setlocale(LC_CTYPE, nullptr);
    const char* locpath = getenv("LOCPATH");
    saved_locpath_ = locpath ? std::optional<std::string>(locpath) : std::nullopt;
    // Must come before the test's setlocale calls, since the C library looks in this directory for
    // the tm_TM locales.
    setenv("LOCPATH", root_->c_str(), 1);
  }
  void TearDown() override {
    // TearDown also runs after a skip, when nothing has been saved to restore.
    if (!root_) {
      return;
    }
    std::setlocale(LC_TIME, saved_time_.c_str());
    std::setlocale(LC_CTYPE, saved_ctype_.c_str());
    if (saved_locpath_) {
      setenv("LOCPATH", saved_locpath_->c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
  }

  static inline std::optional<std::filesystem::path> root_;
  std::string saved_time_, saved_ctype_;
  // Empty when LOCPATH was unset, so that TearDown removes the variable instead of leaving it set
  // to an empty value.
  std::optional<std::string> saved_locpath_;
};

TEST_F(ShortDateLocaleTest, DateIsReadInTheTimeLocalesCodeSet) {
  struct Case {
    const char* time;
    const char* ctype;
    const char* text;  // code page 1252
  };
  // Literals are split after \xE9 and \x80 because a hex escape would swallow the digits that
  // follow.
  const Case cases[] = {
      // U+5E74 has no 1252 character; U+00E9 is 0xE9 and the euro sign 0x80 there.
      {"tm_TM.UTF-8", "C",
       "1996?08\xE9"
       "24\x80"},
      {"tm_TM.UTF-8", "tm_TM.UTF-8",
       "1996?08\xE9"
       "24\x80"},
      // KOI8-R's 0xC7 is U+0433, not 1252's 0xC7.
      {"tm_TM.KOI8-R", "C", "24.08.1996 ?."},
      {"tm_TM.KOI8-R", "tm_TM.UTF-8", "24.08.1996 ?."},
      // ISO-8859-15 writes the euro sign as 0xA4, 1252's currency sign.
      {"tm_TM.ISO-8859-15", "C",
       "24\x80"
       "08\xE9"
       "96"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LC_TIME=") + c.time + " LC_CTYPE=" + c.ctype);
    ASSERT_NE(std::setlocale(LC_TIME, c.time), nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, c.ctype), nullptr);
    EXPECT_EQ(win32::ShortDateFromStamp(Stamp(1996, 8, 24)), c.text);
  }
}

}  // namespace
