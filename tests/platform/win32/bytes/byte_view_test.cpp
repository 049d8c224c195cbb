#include "platform/win32/bytes/byte_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/win32/bytes/byte_source.h"

namespace win32 {
namespace {

constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

// Ranges are checked by length, so an offset near the top of size_t cannot wrap into range.
TEST(ByteViewTest, ReadsOnlyWholeRangesInside) {
  const std::vector<std::uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const ByteView view(bytes);
  struct Case {
    const char* name;
    std::size_t offset, length;
    bool inside;
  };
  const Case cases[] = {
      {"all", 0, 8, true},
      {"empty at the end", 8, 0, true},
      {"one past", 1, 8, false},
      {"offset past", 9, 0, false},
      {"offset wraps", kHuge, 2, false},
      {"length wraps", 2, kHuge - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view.Contains(c.offset, c.length), c.inside);
    EXPECT_EQ(view.Sub(c.offset, c.length).has_value(), c.inside);
  }
  EXPECT_EQ(view.U16(6), 0x0807);
  EXPECT_EQ(view.U32(4), 0x08070605u);
  EXPECT_EQ(view.U64(0), 0x0807060504030201u);
  EXPECT_FALSE(view.U16(7).has_value());
  EXPECT_FALSE(view.U32(kHuge - 1).has_value());
  EXPECT_EQ(view.Sub(2, 4)->U16(2), 0x0605);
  EXPECT_EQ(view.Prefix(100).size(), 8u);
}

// Units are counted from `offset`; a zero byte that only half fills a unit, or a unit that
// would end past `end`, is no terminator.
TEST(ByteViewTest, FindZeroFindsWholeUnitsBeforeTheEnd) {
  const std::vector<std::uint8_t> bytes = {'a', 0, 0, 'b', 'c', 0, 0, 0};
  const ByteView view(bytes);
  struct Case {
    const char* name;
    std::size_t offset, end, unit;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {"byte", 0, 8, 1, 1},
      {"unit straddling a pair of zeros is not aligned", 0, 8, 2, 6},
      {"aligned from an odd offset", 1, 8, 2, 1},
      {"last unit must fit before the end", 3, 6, 2, std::nullopt},
      {"empty range", 4, 4, 1, std::nullopt},
      {"end before offset", 5, 4, 1, std::nullopt},
      {"end past the view", 0, 9, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view.FindZero(c.offset, c.end, c.unit), c.found);
  }
}

// The scan takes several units at a time; it must give what a unit-by-unit scan gives for
// every start parity and every end, with zero bytes that pair across units, single zero bytes
// and a terminator far enough in for the wide steps to pass over other units first.
TEST(ByteViewTest, FindZeroOverLongRangesMatchesAUnitByUnitScan) {
  std::vector<std::uint8_t> bytes(48, 'x');
  for (std::size_t at : {3u, 9u, 10u, 17u, 33u, 34u, 35u, 40u, 41u}) {
    bytes[at] = 0;  // pairs 9-10 and 40-41 are aligned from odd starts, 33-34 from even ones
  }
  const ByteView view(bytes);
  for (std::size_t unit : {1u, 2u}) {
    for (std::size_t offset = 0; offset <= bytes.size(); ++offset) {
      for (std::size_t end = offset; end <= bytes.size(); ++end) {
        std::optional<std::size_t> expected;
        for (std::size_t at = offset; at + unit <= end; at += unit) {
          if (bytes[at] == 0 && bytes[at + unit - 1] == 0) {
            expected = at;
            break;
          }
        }
        SCOPED_TRACE(testing::Message() << "unit " << unit << " [" << offset << ", " << end << ")");
        ASSERT_EQ(view.FindZero(offset, end, unit), expected);
      }
    }
  }
}

TEST(ByteViewTest, MemorySourceReadsWholeRangesOnly) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
  const MemorySource source(bytes);
  EXPECT_EQ(ReadRange(source, 1, 3), (std::vector<std::uint8_t>{2, 3, 4}));
  EXPECT_FALSE(ReadRange(source, 2, 3).has_value());
  EXPECT_FALSE(ReadRange(source, std::numeric_limits<std::uint64_t>::max(), 2).has_value());
}

}  // namespace
}  // namespace win32
