#include "platform/win32/host/directory_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/win32/host/file_identity.h"
#include "support/host_tree.h"

namespace win32 {
namespace {

using tamsel::test::HostTree;

// Waits until a listing of `dir` taken now may be kept: its last change is more than
// kTimestampSlackSec behind the clock (a few seconds at most).
void WaitUntilSettled(const std::filesystem::path& dir) {
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  while (!SettledAt(IdentityOf(info), WallClockSeconds())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Each step changes the directory, then asks again; the answer must be the directory's as it
// is now, both while it is fresh (never kept) and once settled (kept, then found changed).
TEST(DirectoryListingTest, ChangedDirectoryIsListedAgain) {
  HostTree tree;
  const std::filesystem::path dir = tree.Dir("WINDOWS/SYSTEM");
  tree.File("WINDOWS/SYSTEM/Ws2_32.dll");
  EXPECT_EQ(FirstFoldedMatch(dir, "ws2_32.dll"), "Ws2_32.dll");
  EXPECT_EQ(FirstFoldedMatch(dir, "winsock.dll"), std::nullopt);
  tree.File("WINDOWS/SYSTEM/WINSOCK.DLL");
  EXPECT_EQ(FirstFoldedMatch(dir, "winsock.dll"), "WINSOCK.DLL");

  WaitUntilSettled(dir);
  EXPECT_EQ(FirstFoldedMatch(dir, "ws2_32.dll"), "Ws2_32.dll");  // listed and kept
  EXPECT_EQ(FirstFoldedMatch(dir, "rasapi32.dll"), std::nullopt);
  tree.File("WINDOWS/SYSTEM/WS2_32.DLL");  // before "Ws2_32.dll" in byte order
  tree.File("WINDOWS/SYSTEM/RASAPI32.DLL");
  EXPECT_EQ(FirstFoldedMatch(dir, "ws2_32.dll"), "WS2_32.DLL");
  EXPECT_EQ(FirstFoldedMatch(dir, "rasapi32.dll"), "RASAPI32.DLL");

  WaitUntilSettled(dir);
  EXPECT_EQ(FirstFoldedMatch(dir, "winsock.dll"), "WINSOCK.DLL");
  std::filesystem::remove(dir / "WINSOCK.DLL");
  EXPECT_EQ(FirstFoldedMatch(dir, "winsock.dll"), std::nullopt);
}

TEST(DirectoryListingTest, NoDirectoryHasNoMatch) {
  HostTree tree;
  const std::filesystem::path file = tree.File("WINDOWS/notes.txt");
  EXPECT_EQ(FirstFoldedMatch(tree.root() / "missing", "x"), std::nullopt);
  EXPECT_EQ(FirstFoldedMatch(file, "x"), std::nullopt);
}

}  // namespace
}  // namespace win32
