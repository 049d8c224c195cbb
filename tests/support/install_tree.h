// Windows installations written into a temporary folder for the analysis tests: version-carrying
// PE and NE files of exact lengths made with the byte builder, mixed-case names as FAT copies
// have them, fixed mtimes, and the hostile entries (FIFOs, links, directories) a probe must
// answer at once. TZ and the locale are pinned so stamps and short dates are the same everywhere.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "image_builder/image_builder.h"
#include "platform/win32/storage/installation.h"

namespace tamsel::testing {

namespace fs = std::filesystem;

// Seconds since 1970 for a UTC calendar time (TZ is pinned to UTC, so also local time).
inline std::int64_t UtcSeconds(int year, int month, int day, int hour = 0, int minute = 0,
                               int second = 0) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&when));
}

// The default mtime of every fixture file: 1995-07-11 09:50:00.
inline const std::int64_t kDefaultMtime = UtcSeconds(1995, 7, 11, 9, 50);
// That mtime as a stamp: date 1995-07-11, time 09:50:00.
inline constexpr std::uint32_t kDefaultStamp =
    (((15u << 9) | (7u << 5) | 11u) << 16) | ((9u << 11) | (50u << 5));
// ... and as the C locale's short date.
inline constexpr const char* kDefaultDate = "07/11/95";

inline void PinTimeAndLocale() {
  setenv("TZ", "UTC0", 1);
  tzset();
  std::setlocale(LC_ALL, "C");
}

inline build::VersionInfo VersionWith(const std::optional<std::string>& file_version,
                                      build::BlockLayout layout, std::uint16_t major = 4,
                                      std::uint16_t minor = 0, std::uint16_t build_number = 0,
                                      std::uint16_t revision = 950) {
  build::VersionInfo info;
  info.layout = layout;
  info.fixed = build::FixedVersion(major, minor, build_number, revision);
  build::StringTable table;
  table.key = "040904E4";
  table.strings.push_back({"CompanyName", "Fixture Works", {}, {}, true});
  if (file_version) {
    table.strings.push_back({"FileVersion", *file_version, {}, {}, true});
  }
  info.string_tables = {table};
  info.translations = std::vector<std::uint32_t>{0x04E40409};
  return info;
}

// A PE file carrying `info`, padded to `size` bytes (0: as laid out).
inline build::Bytes PeWith(const build::VersionInfo& info, std::size_t size = 0) {
  build::PeImage image;
  build::PeResource resource;
  resource.data = build::BuildVersionBlock(info).bytes;
  image.resources = {resource};
  image.total_size = size;
  return build::BuildPe(image).bytes;
}

inline build::Bytes Pe(const std::string& file_version, std::size_t size = 0) {
  return PeWith(VersionWith(file_version, build::BlockLayout::Unicode32), size);
}

// A 16-bit NE file with an ANSI version block.
inline build::Bytes Ne(const std::string& file_version, std::size_t size = 0) {
  build::NeImage image;
  image.resources = {
      {0x8010, 0x8001,
       build::BuildVersionBlock(VersionWith(file_version, build::BlockLayout::Ansi16)).bytes}};
  image.total_size = size;
  return build::BuildNe(image).bytes;
}

// A PE file with no resources at all: no version information.
inline build::Bytes PeWithoutVersion(std::size_t size = 0) {
  build::PeImage image;
  image.total_size = size;
  return build::BuildPe(image).bytes;
}

class InstallTree {
 public:
  enum class Kind { Win9x, NT };

  // drive_c/WINDOWS/SYSTEM for 9x, drive_c/WINNT/SYSTEM32 for NT; `windows_name` overrides the
  // Windows directory's name (long-path cases).
  explicit InstallTree(Kind kind = Kind::Win9x, std::string windows_name = "") : kind_(kind) {
    std::string templ = (fs::temp_directory_path() / "tamsel-analysis-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    root_ = templ;
    if (windows_name.empty()) {
      windows_name = kind == Kind::NT ? "WINNT" : "WINDOWS";
    }
    windows_ = root_ / "drive_c" / windows_name;
    system_ = windows_ / (kind == Kind::NT ? "SYSTEM32" : "SYSTEM");
    fs::create_directories(system_);
  }
  ~InstallTree() {
    win32::UseInstallation(std::nullopt);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  InstallTree(const InstallTree&) = delete;
  InstallTree& operator=(const InstallTree&) = delete;

  const fs::path& WindowsDir() const { return windows_; }
  const fs::path& SystemDir() const { return system_; }

  // The kernel32.dll that gives the OS version: KERNEL32.DLL on 9x, kernel32.dll on NT.
  void Kernel32(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    Write(system_ / (kind_ == Kind::NT ? "kernel32.dll" : "KERNEL32.DLL"),
          PeWith(VersionWith("kernel", build::BlockLayout::Unicode32, a, b, c, d)));
  }

  static void Write(const fs::path& path, const build::Bytes& bytes,
                    std::int64_t mtime = kDefaultMtime) {
    fs::create_directories(path.parent_path());
    build::WriteFile(path, bytes);
    SetMtime(path, mtime);
  }

  static void SetMtime(const fs::path& path, std::int64_t seconds) {
    const timespec at{static_cast<time_t>(seconds), 0};
    const timespec times[2] = {at, at};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  // Makes this tree the Win32 layer's installation.
  void Use() const {
    std::optional<win32::Installation> installation = win32::InstallationAt(windows_);
    ASSERT_TRUE(installation.has_value()) << windows_;
    win32::UseInstallation(std::move(installation));
  }

  // Windows paths of the two directories as the layer hands them out.
  std::string WindowsPath() const { return "C:\\" + windows_.filename().string(); }
  std::string SystemPath() const { return WindowsPath() + "\\" + system_.filename().string(); }

 private:
  Kind kind_;
  fs::path root_;
  fs::path windows_;
  fs::path system_;
};

}  // namespace tamsel::testing
