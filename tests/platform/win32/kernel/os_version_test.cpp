#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "image_builder/image_builder.h"
#include "platform/win32/kernel/kernel.h"
#include "support/host_tree.h"

namespace {

namespace build = tamsel::build;
using tamsel::test::HostTree;
using tamsel::test::ScopedInstallation;

// A kernel32.dll that is a PE image with a version resource of the given fixed information.
build::Bytes Kernel32(const std::optional<build::FixedFileInfo>& fixed) {
  build::VersionInfo info =
      build::StandardVersionInfo(build::BlockLayout::Unicode32, "040904B0", 0x04B00409);
  info.fixed = fixed;
  build::PeImage image;
  build::PeResource resource;
  resource.data = build::BuildVersionBlock(info).bytes;
  image.resources.push_back(resource);
  return build::BuildPe(image).bytes;
}

std::optional<win32::Installation> WithKernel32(HostTree& tree, const std::string& relative,
                                                const build::Bytes& bytes) {
  const auto path = tree.root() / relative;
  std::filesystem::create_directories(path.parent_path());
  build::WriteFile(path, bytes);
  return win32::InstallationAt(tree.root() / relative.substr(0, relative.find('/')));
}

OSVERSIONINFOA Sentinel(DWORD size = sizeof(OSVERSIONINFOA)) {
  OSVERSIONINFOA record;
  std::memset(&record, 0x5A, sizeof record);
  record.dwOSVersionInfoSize = size;
  return record;
}

TEST(GetVersionExA, ReportsKernel32AsEachFamilyFillsTheRecord) {
  struct Case {
    const char* name;
    const char* kernel32;
    build::FixedFileInfo fixed;
    DWORD major, minor, build, platform;
  };
  const Case cases[] = {
      {"Windows 95", "WINDOWS/SYSTEM/KERNEL32.DLL", build::FixedVersion(4, 0, 0, 950), 4, 0,
       0x040003B6, VER_PLATFORM_WIN32_WINDOWS},
      {"Windows 98", "Windows/System/kernel32.dll", build::FixedVersion(4, 10, 0, 1998), 4, 10,
       0x040A07CE, VER_PLATFORM_WIN32_WINDOWS},
      // The low word carries 1381 but the 9x build field never equals an NT build.
      {"9x with NT-like numbers", "WINDOWS/SYSTEM/KERNEL32.DLL", build::FixedVersion(4, 0, 0, 1381),
       4, 0, 0x04000565, VER_PLATFORM_WIN32_WINDOWS},
      {"NT 4.0", "WINNT/SYSTEM32/kernel32.dll", build::FixedVersion(4, 0, 1381, 4), 4, 0, 1381,
       VER_PLATFORM_WIN32_NT},
      {"NT 5.0", "WINNT/system32/KERNEL32.DLL", build::FixedVersion(5, 0, 2195, 6717), 5, 0, 2195,
       VER_PLATFORM_WIN32_NT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostTree tree;
    ScopedInstallation use(WithKernel32(tree, c.kernel32, Kernel32(c.fixed)));
    OSVERSIONINFOA record = Sentinel();
    ASSERT_EQ(GetVersionExA(&record), TRUE);
    EXPECT_EQ(record.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(record.dwMajorVersion, c.major);
    EXPECT_EQ(record.dwMinorVersion, c.minor);
    EXPECT_EQ(record.dwBuildNumber, c.build);
    EXPECT_EQ(record.dwPlatformId, c.platform);
    EXPECT_STREQ(record.szCSDVersion, "");
  }
}

TEST(GetVersionExA, FailsLeavingTheRecordUntouched) {
  struct Case {
    const char* name;
    std::optional<build::Bytes> kernel32;  // in WINDOWS/SYSTEM; nullopt: none
    DWORD size_field;
    bool installation;
  };
  const build::Bytes good = Kernel32(build::FixedVersion(4, 0, 0, 950));
  const Case cases[] = {
      {"size field 0", good, 0, true},
      {"size field of the wide record", good, 276, true},
      {"size field one short", good, 147, true},
      {"no installation", good, 148, false},
      {"no kernel32.dll", std::nullopt, 148, true},
      {"no fixed file information", Kernel32(std::nullopt), 148, true},
      {"kernel32.dll is no executable", build::Bytes{'M', 'Z', 0, 0}, 148, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostTree tree;
    tree.Dir("WINDOWS/SYSTEM");
    std::optional<win32::Installation> installation =
        c.kernel32 ? WithKernel32(tree, "WINDOWS/SYSTEM/KERNEL32.DLL", *c.kernel32)
                   : win32::InstallationAt(tree.root() / "WINDOWS");
    ScopedInstallation use(c.installation ? installation : std::nullopt);
    OSVERSIONINFOA record = Sentinel(c.size_field);
    const OSVERSIONINFOA before = record;
    EXPECT_EQ(GetVersionExA(&record), FALSE);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  }
  EXPECT_EQ(GetVersionExA(nullptr), FALSE);
}

}  // namespace
