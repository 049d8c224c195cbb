/*
 * Lays out small directory trees on the host and checks how a Windows installation is recognised
 * from a folder, discovered through environment variables, and then used to resolve Windows paths.
 * Results are compared as host paths, which the helpers below get by asking the location's drive
 * for its display name. ResolvePath is given no installation: it relies on the ScopedInstallation
 * that the fixture holds, so C: paths resolve while that object lives and fail once it is reset.
 */
#include "platform/win32/storage/installation.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/storage/installation_name.h"
#include "support/host_tree.h"

namespace {

// Where a resolved location or an installation's folder is on the host.
std::filesystem::path HostPathOf(const std::optional<win32::DriveLocation>& location) {
  // The placeholder lets a failed lookup show up as an unequal path in the test output instead of
  // dereferencing an empty optional.
  return location ? location->drive->DisplayName(location->path) : "(none)";
}
std::filesystem::path WindowsDirOf(const win32::Installation& installation) {
  return installation.drive->DisplayName(installation.windows_dir);
}
// The empty path stands for the root of the drive, so this yields the host folder that plays the
// part of C:.
std::filesystem::path DriveCOf(const win32::Installation& installation) {
  return installation.drive->DisplayName("");
}

using tamsel::test::HostTree;
using tamsel::test::ScopedEnv;
using tamsel::test::ScopedInstallation;
using win32::Family;

// The rows give file names without contents, so the expected spelling and family have to follow
// from the directory layout alone.
struct LayoutCase {
  const char* name;
  std::vector<std::string> files;
  std::string windows_arg;  // relative to the tree
  std::string windows_path;
  std::string system_path;
  Family family;
};

// The family turns on kernel32.dll inside a System32 folder: with it the row is NT, and a SYSTEM32
// holding just msvcrt.dll is still 9x. Where no system folder exists, the path falls back to
// SYSTEM under the Windows directory, as in C:\WIN95\SYSTEM.
TEST(InstallationAt, SpellsPathsAsTheDiskDoesAndTellsTheFamily) {
  const std::vector<LayoutCase> cases = {
      {"9x copied FAT disk",
       {"WINDOWS/System/WS2_32.DLL"},
       "WINDOWS",
       "C:\\WINDOWS",
       "C:\\WINDOWS\\System",
       Family::Win9x},
      {"9x mixed case",
       {"Windows/SYSTEM/winsock.dll"},
       "Windows",
       "C:\\Windows",
       "C:\\Windows\\SYSTEM",
       Family::Win9x},
      {"NT, kernel32 in any case",
       {"WINNT/System32/KERNEL32.DLL", "WINNT/SYSTEM/x.drv"},
       "WINNT",
       "C:\\WINNT",
       "C:\\WINNT\\System32",
       Family::NT},
      {"SYSTEM32 without kernel32 is 9x",
       {"WINDOWS/SYSTEM32/msvcrt.dll", "WINDOWS/system/a"},
       "WINDOWS",
       "C:\\WINDOWS",
       "C:\\WINDOWS\\system",
       Family::Win9x},
      {"no system folder at all",
       {"WIN95/win.ini"},
       "WIN95",
       "C:\\WIN95",
       "C:\\WIN95\\SYSTEM",
       Family::Win9x},
      {"trailing slash and dot segments",
       {"WINDOWS/SYSTEM/a"},
       "WINDOWS/SYSTEM/../",
       "C:\\WINDOWS",
       "C:\\WINDOWS\\SYSTEM",
       Family::Win9x},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each row keeps the folders of one layout from changing the family or spelling
    // found in the next.
    HostTree tree;
    for (const std::string& file : c.files) {
      tree.File(file);
    }
    const auto installation = win32::InstallationAt(tree.root() / c.windows_arg);
    ASSERT_TRUE(installation.has_value());
    EXPECT_EQ(installation->windows_path, c.windows_path);
    EXPECT_EQ(installation->system_path, c.system_path);
    EXPECT_EQ(installation->family, c.family);
    // The parent of the Windows directory becomes C:, which is why the rows put that directory
    // directly under the tree's root.
    EXPECT_EQ(DriveCOf(*installation), tree.root());
    // Dropping three characters removes the drive prefix, so C:\WINNT becomes WINNT. This works as
    // a host path because the rows have a single component after the drive.
    EXPECT_EQ(WindowsDirOf(*installation), tree.root() / c.windows_path.substr(3));
  }
}

TEST(InstallationAt, RejectsWhatCannotBeAWindowsDirectory) {
  HostTree tree;
  // A regular file with the right name is still refused: the path has to be a directory.
  const auto file = tree.File("WINDOWS");
  EXPECT_FALSE(win32::InstallationAt(file).has_value());
  EXPECT_FALSE(win32::InstallationAt(tree.root() / "missing").has_value());
  // The root has no parent folder to stand for C:.
  EXPECT_FALSE(win32::InstallationAt("/").has_value());
}

// An empty found with error false means that the call succeeded and there was nothing to find;
// with error true the call itself fails.
struct DiscoveryCase {
  const char* name;
  bool windir_valid;  // WINDIR names the tree's 9x directory (else a missing folder)
  bool set_windir;
  bool set_wineprefix;  // WINEPREFIX names the tree's prefix
  bool prefix_has_windows;
  bool home_has_wine;                // HOME holds .wine/drive_c/windows
  std::optional<std::string> found;  // the windows_dir found, relative to the tree
  bool error = false;                // an error naming WINDIR instead
};

// A source that is set but unusable does not hand over to the next one: a bad WINDIR is an error,
// and a WINEPREFIX without drive_c/windows gives an empty result even though HOME holds a usable
// .wine.
TEST(DiscoverInstallation, WindirThenWinePrefixThenHomeWine) {
  const std::vector<DiscoveryCase> cases = {
      {"WINDIR wins over a prefix", true, true, true, true, true, "disk/WINDOWS"},
      {"WINDIR naming nothing is an error, never the prefix", false, true, true, true, true,
       std::nullopt, true},
      {"WINEPREFIX", false, false, true, true, true, "prefix/drive_c/windows"},
      {"WINEPREFIX without drive_c/windows hides ~/.wine", false, false, true, false, true,
       std::nullopt},
      {"~/.wine", false, false, false, false, true, "home/.wine/drive_c/windows"},
      {"nothing", false, false, false, false, false, std::nullopt},
  };
  for (const DiscoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostTree tree;
    tree.File("disk/WINDOWS/SYSTEM/kernel32.dll");
    tree.Dir("prefix");
    tree.Dir("home");
    if (c.prefix_has_windows) {
      tree.File("prefix/drive_c/windows/system32/kernel32.dll");
    }
    if (c.home_has_wine) {
      tree.File("home/.wine/drive_c/windows/system32/kernel32.dll");
    }
    // The folder "none" is not created in the tree, so it serves as the missing directory. The
    // string is kept because the expected error message quotes it.
    const std::string windir = (tree.root() / (c.windir_valid ? "disk/WINDOWS" : "none")).string();
    // All three variables are overridden in each iteration, so the settings of the machine running
    // the tests cannot decide the outcome.
    ScopedEnv env_windir("WINDIR", c.set_windir ? std::optional(windir) : std::nullopt);
    ScopedEnv env_prefix("WINEPREFIX", c.set_wineprefix
                                           ? std::optional((tree.root() / "prefix").string())
                                           : std::nullopt);
    ScopedEnv env_home("HOME", (tree.root() / "home").string());

    const auto found = win32::DiscoverInstallation();
    if (c.error) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().Message(), "WINDIR=" + windir + ": no such file or directory");
      continue;
    }
    ASSERT_TRUE(found.has_value()) << found.error().Message();
    // Presence is compared first and stops the test on a mismatch, so the expected path below can
    // be dereferenced whenever an installation was found.
    ASSERT_EQ(found->has_value(), c.found.has_value());
    if (*found) {
      EXPECT_EQ(WindowsDirOf(**found), tree.root() / *c.found);
    }
  }
}

// The tree's root is itself the prefix here, and drive_c rather than the prefix must become C:.
// The lowercase folder names have to come through unchanged in the Windows paths.
TEST(DiscoverInstallation, WinePrefixIsNtWithLowercaseNames) {
  HostTree tree;
  tree.File("drive_c/windows/system32/kernel32.dll");
  ScopedEnv env_windir("WINDIR", std::nullopt);
  ScopedEnv env_prefix("WINEPREFIX", tree.root().string());
  const auto found = win32::DiscoverInstallation();
  // There are two layers to check: the outer one says that discovery did not fail, the inner one
  // that it found an installation.
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->windows_path, "C:\\windows");
  EXPECT_EQ((*found)->system_path, "C:\\windows\\system32");
  EXPECT_EQ((*found)->family, Family::NT);
  EXPECT_EQ(DriveCOf(**found), tree.root() / "drive_c");
}

// Needs a case-sensitive host file system, since otherwise the three winsock spellings would be
// one file. The installation is declared after the tree and so is destroyed before the folders it
// refers to.
class ResolvePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.File("WINDOWS/SYSTEM/WS2_32.DLL");
    // Three spellings of one name, as an ext4 copy of a FAT disk can hold them.
    tree_.File("WINDOWS/SYSTEM/winsock.DLL");
    tree_.File("WINDOWS/SYSTEM/Winsock.dll");
    tree_.File("WINDOWS/SYSTEM/WINSOCK.DLL");
    tree_.File("etc/passwd");
    // The installation is read from the disk, so this has to follow the creation of the WINDOWS
    // folder.
    installation_.emplace(win32::InstallationAt(tree_.root() / "WINDOWS"));
  }
  HostTree tree_;
  std::optional<ScopedInstallation> installation_;
};

// The lowercase ws2_32.dll row needs case folding in the drive letter and in all three components,
// while the Winsock.dll row shows an exact spelling beating WINSOCK.DLL, which sorts before it.
TEST_F(ResolvePathTest, MatchesEachComponentExactSpellingFirst) {
  struct Case {
    const char* path;
    const char* host;  // relative to the tree
  };
  const std::vector<Case> cases = {
      {"C:\\WINDOWS\\SYSTEM\\WS2_32.DLL", "WINDOWS/SYSTEM/WS2_32.DLL"},
      {"c:\\windows\\system\\ws2_32.dll", "WINDOWS/SYSTEM/WS2_32.DLL"},
      {"C:\\WINDOWS\\SYSTEM\\Winsock.dll", "WINDOWS/SYSTEM/Winsock.dll"},
      {"C:\\WINDOWS\\SYSTEM\\winsock.DLL", "WINDOWS/SYSTEM/winsock.DLL"},
      // No exact spelling: the first case-folded match in byte order (upper case sorts first).
      {"C:\\WINDOWS\\SYSTEM\\winsock.dll", "WINDOWS/SYSTEM/WINSOCK.DLL"},
      {"C:\\Windows\\System", "WINDOWS/SYSTEM"},
      {"C:\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto location = win32::ResolvePath(c.path);
    ASSERT_TRUE(location.has_value());
    // The root is a separate case because appending an empty path adds a trailing separator, and
    // the result would then compare unequal to the root.
    EXPECT_EQ(HostPathOf(location), *c.host == '\0' ? tree_.root() : tree_.root() / c.host);
  }
}

// Several rows would lead to something that exists if they were normalised, such as the first one
// and those reaching etc/passwd, so the refusal rests on the form of the path. The nothing.dll row
// is well formed and fails because the file is missing.
TEST_F(ResolvePathTest, RefusesPathsThatAreNotPlainOnDriveC) {
  for (const char* path : {
           "C:\\WINDOWS\\..\\WINDOWS\\SYSTEM",
           "C:\\WINDOWS\\.\\SYSTEM",
           "C:\\WINDOWS\\SYSTEM\\..\\..\\etc\\passwd",
           "C:\\WINDOWS\\\\SYSTEM",
           "C:\\WINDOWS\\SYSTEM\\",
           "C:\\WINDOWS/../etc/passwd",
           "C:\\WINDOWS\\SYSTEM\\nothing.dll",
           "C:\\WINDOWS\\SYSTEM\\WS2_32.DLL\\more",
           "D:\\WINDOWS",
           "C:WINDOWS",
           "\\WINDOWS\\SYSTEM",
           "WINDOWS\\SYSTEM",
           "",
       }) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(win32::ResolvePath(path).has_value());
  }
}

// A host path is passed through without a check that it exists.
TEST_F(ResolvePathTest, TakesHostPathsAsTheyAre) {
  EXPECT_EQ(HostPathOf(win32::ResolvePath("/no/such/file.dll")), "/no/such/file.dll");
  // Ending the scoped installation takes C: away, while the host path below still resolves because
  // it needs no installation.
  installation_.reset();
  EXPECT_FALSE(win32::ResolvePath("C:\\WINDOWS").has_value());
  EXPECT_EQ(HostPathOf(win32::ResolvePath("/tmp")), "/tmp");
}

}  // namespace
