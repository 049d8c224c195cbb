#include "platform/win32/host/file_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/host_tree.h"

namespace win32 {
namespace {

using tamsel::test::HostTree;

constexpr std::size_t kWindow = FileSource::kWindowSize;

// No two neighbouring windows hold the same bytes at the same place, so a copy from the wrong
// window or at the wrong offset shows.
std::uint8_t PatternAt(std::size_t at) {
  return static_cast<std::uint8_t>(at * 7 + at / 251);
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(PatternAt(i));
  }
  return bytes;
}

// One source read in this order, so each read meets the windows the reads before it left.
TEST(FileSourceTest, CachedWindowsGiveTheFileBytes) {
  HostTree tree;
  const std::size_t size = 3 * kWindow + 100;
  const auto path = tree.File("f.bin", Pattern(size));
  auto opened = FileSource::Adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(opened.has_value());
  const FileSource& file = **opened;
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::size_t length;
    bool ok;
  };
  const Case cases[] = {
      {"magic, fills the head", 0, 2, true},
      {"last bytes of the head", kWindow - 4, 4, true},
      {"across the head's end", kWindow - 2, 4, true},
      {"inside the moving window", kWindow + 10, 16, true},
      {"near the end: window starts early", size - 10, 10, true},
      {"before it, still in that window", size - kWindow, 8, true},
      {"one byte past the end", size - 4, 5, false},
      {"offset past the end", size + 1, 0, false},
      {"empty at the end", size, 0, true},
      {"larger than a window", 100, kWindow + 1, true},
      {"head again", 60, 4, true},
      {"a whole window in the middle", kWindow + 1, kWindow, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out(c.length, 0xEE);
    ASSERT_EQ(file.ReadAt(c.offset, out), c.ok);
    if (!c.ok) {
      continue;
    }
    for (std::size_t i = 0; i < c.length; ++i) {
      ASSERT_EQ(out[i], PatternAt(c.offset + i)) << "at " << c.offset + i;
    }
  }
}

// The size is the one seen at open; bytes the file no longer has are a failed read, never
// the unfilled rest of a window.
TEST(FileSourceTest, FileCutShortAfterOpenFailsPastItsNewEnd) {
  HostTree tree;
  const auto path = tree.File("f.bin", Pattern(3 * kWindow));
  auto opened = FileSource::Adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(opened.has_value());
  const FileSource& file = **opened;
  ASSERT_EQ(truncate(path.c_str(), 2 * kWindow + 8), 0);
  std::vector<std::uint8_t> out(16);
  std::vector<std::uint8_t> whole(3 * kWindow);
  EXPECT_FALSE(file.ReadAt(2 * kWindow, out));
  EXPECT_FALSE(file.ReadAt(0, whole));
  ASSERT_TRUE(file.ReadAt(2 * kWindow - 8, out));
  EXPECT_EQ(out[0], PatternAt(2 * kWindow - 8));
}

}  // namespace
}  // namespace win32
