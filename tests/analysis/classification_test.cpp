/*
 * Feeds hand-made version numbers and results straight to Classify and UnknownEntry, without
 * touching any files. The version picks the row: a major of 0, 3 or 5 sets no OS text, then build
 * 1381 means NT, then the minor number decides. File sizes matter only in the 95 and NT rows, and
 * an unset optional means that the row sets nothing for that field.
 */
#include "analysis/classification.h"

#include <gtest/gtest.h>

#include "support/install_tree.h"

namespace tamsel {
namespace {

using tamsel::testing::kDefaultDate;
using tamsel::testing::kDefaultStamp;

// The third number packs the whole version: 0x04 and 0x00 in the upper bytes, then 0x03B6, which
// is 950.
constexpr OsVersionNumbers kWindows95{4, 0, 0x040003B6};

class ClassificationTest : public ::testing::Test {
 protected:
  void SetUp() override { tamsel::testing::PinTimeAndLocale(); }
};

// Shared by the two Windows 95 tables; `size` goes into the group under test, while the other
// group gets a known size.
struct SizeCase {
  const char* name;
  std::int32_t size;
  std::string expected;
};

TEST_F(ClassificationTest, Windows95WinsockTable) {
  // Sizes must match exactly: 42080 is "1.1", but 42081 falls through to an unknown entry. A size
  // of -1 is printed as it stands.
  const SizeCase cases[] = {
      {"first 1.1", 42080, "1.1"},
      {"second 1.1", 42368, "1.1"},
      {"third 1.1", 42480, "1.1"},
      {"Winsock 2 release", 55808, "2.2 Release"},
      {"Winsock 2 beta", 114688, "2.2 Beta"},
      {"NT's Winsock 2 size means nothing on 95", 59664,
       std::string("unknown (4.00.950 59664 ") + kDefaultDate + ")"},
      {"one byte off", 42081, std::string("unknown (4.00.950 42081 ") + kDefaultDate + ")"},
      {"unmeasured", -1, std::string("unknown (4.00.950 -1 ") + kDefaultDate + ")"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    _tamsel r;
    r.WinsockVersion = "4.00.950";
    r.WinsockSize = c.size;
    r.WinsockAge = kDefaultStamp;
    // Held at a known size so that the DUN text must stay "1.1" whatever happens to the Winsock
    // size.
    r.DunSize = 174080;
    const Classification got = Classify(kWindows95, r);
    EXPECT_EQ(got.os, "Windows95");
    EXPECT_EQ(got.winsock, c.expected);
    EXPECT_EQ(got.dun, "1.1");
  }
}

TEST_F(ClassificationTest, Windows95DunTable) {
  // 42080 is a known Winsock size, but the groups have separate tables, so here it gives an
  // unknown entry.
  const SizeCase cases[] = {
      {"1.0", 147456, "1.0"},
      {"1.1", 174080, "1.1"},
      {"1.2b", 184320, "1.2b"},
      {"Winsock size in the DUN group", 42080,
       std::string("unknown (4.10.1537 42080 ") + kDefaultDate + ")"},
      {"unmeasured", -1, std::string("unknown (4.10.1537 -1 ") + kDefaultDate + ")"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    _tamsel r;
    r.WinsockSize = 42080;
    r.DunVersion = "4.10.1537";
    r.DunSize = c.size;
    r.DunAge = kDefaultStamp;
    const Classification got = Classify(kWindows95, r);
    EXPECT_EQ(got.winsock, "1.1");
    EXPECT_EQ(got.dun, c.expected);
  }
}

TEST_F(ClassificationTest, OsRowsInOrder) {
  struct Case {
    const char* name;
    OsVersionNumbers os;
    std::optional<std::string> os_text, winsock, dun;
  };
  // Both groups are unrecognised on 95 so each row's own effect shows.
  const std::string winsock_entry = std::string("unknown (w 1 ") + kDefaultDate + ")";
  const std::string dun_entry = "unknown (d 2 ?)";
  // Several rows fix the order of the tests: major 5 wins over build 1381, and build 1381 wins
  // over minor 10. Build 1380 with minor 0 falls through to Windows 95.
  const Case cases[] = {
      {"major 5", {5, 0, 2195}, std::nullopt, winsock_entry, dun_entry},
      {"major 3", {3, 10, 511}, std::nullopt, winsock_entry, dun_entry},
      {"failed query (zero record)", {0, 0, 0}, std::nullopt, winsock_entry, dun_entry},
      {"major 5 with build 1381 is still major 5",
       {5, 0, 1381},
       std::nullopt,
       winsock_entry,
       dun_entry},
      {"NT 4.0", {4, 0, 1381}, "WindowsNT", "unknown", "NT"},
      {"build 1381 beats minor 10", {4, 10, 1381}, "WindowsNT", "unknown", "NT"},
      {"9x build field of 95", {4, 0, 0x040003B6}, "Windows95", winsock_entry, dun_entry},
      {"NT family with another build counts as 95",
       {4, 0, 1380},
       "Windows95",
       winsock_entry,
       dun_entry},
      {"98 texts are fixed", {4, 10, 0x040A07CE}, "Windows98", "2.2", "Win98"},
      {"minor 3 sets nothing", {4, 3, 1}, std::nullopt, std::nullopt, std::nullopt},
      {"minor 90 sets nothing", {4, 90, 0x045A0BB8}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _tamsel r;
    r.WinsockVersion = "w";
    r.WinsockSize = 1;
    r.WinsockAge = kDefaultStamp;
    r.DunVersion = "d";
    r.DunSize = 2;
    // This stamp yields no date, which is why the expected DUN entry ends in "?" while the Winsock
    // entry carries a date.
    r.DunAge = 0xFFFFFFFFu;
    const Classification got = Classify(c.os, r);
    // Comparing optionals keeps "not set" apart from an empty text, since nullopt equals only
    // nullopt.
    EXPECT_EQ(got.os, c.os_text);
    EXPECT_EQ(got.winsock, c.winsock);
    EXPECT_EQ(got.dun, c.dun);
  }
}

// On NT the fallback is the bare word "unknown", without the version, size and date that Windows
// 95 would show.
TEST_F(ClassificationTest, NtWinsockIsTwoPointZeroOnlyAtItsSize) {
  _tamsel r;
  r.WinsockSize = 59664;
  EXPECT_EQ(Classify({4, 0, 1381}, r).winsock, "2.0");
  r.WinsockSize = 55808;
  EXPECT_EQ(Classify({4, 0, 1381}, r).winsock, "unknown");
}

TEST_F(ClassificationTest, UnknownEntryJoinsTheRawFacts) {
  struct Case {
    const char* name;
    std::string version;
    std::int32_t size;
    std::uint32_t stamp;
    std::string expected;
  };
  // A stamp holds the date in its upper 16 bits: years since 1980 shifted by 9, month by 5, then
  // the day. So 15, 7, 0 means July 1995 with day 0, which is no date and prints "?". The zero
  // stamp has neither month nor day.
  const Case cases[] = {
      {"start values: empty version leaves a single blank", "", 0, 0, "unknown ( 0 ?)"},
      {"failed stamp and size", "4.00.950", -1, 0xFFFFFFFFu, "unknown (4.00.950 -1 ?)"},
      {"valid stamp", "4.00.950", 42081, kDefaultStamp,
       std::string("unknown (4.00.950 42081 ") + kDefaultDate + ")"},
      {"month 0 is no date", "x", 5, (((15u << 9) | (0u << 5) | 11u) << 16), "unknown (x 5 ?)"},
      {"day 0 is no date", "x", 5, (((15u << 9) | (7u << 5) | 0u) << 16), "unknown (x 5 ?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnknownEntry(c.version, c.size, c.stamp), c.expected);
  }
}

}  // namespace
}  // namespace tamsel
