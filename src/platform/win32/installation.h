// The one Windows installation that our Win32 layer stands on, and the mapping of Windows paths
// onto the host disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace win32 {

enum class Family { Win9x, NT };

struct Installation {
  std::filesystem::path windows_dir;  // host path of the Windows directory
  std::filesystem::path drive_c;      // its parent: the host folder that stands for C:
  std::string windows_path;           // "C:\WINDOWS", spelt as the folder is spelt on disk
  std::string system_path;            // "C:\WINDOWS\SYSTEM" or "C:\WINNT\SYSTEM32"
  Family family = Family::Win9x;
};

// Builds the installation for a host Windows directory; nullopt when it is no directory.
std::optional<Installation> InstallationAt(const std::filesystem::path& windows_dir);

// Found once per process: $WINDIR, else $WINEPREFIX (or ~/.wine) when drive_c/windows exists,
// else none. UseInstallation replaces the choice (tools, tests); nullopt means none.
const std::optional<Installation>& CurrentInstallation();
void UseInstallation(std::optional<Installation> installation);

// A Windows path on drive C: resolved onto the host (each component matched
// case-insensitively, exact spelling first), or an absolute host path ("/...") taken as it
// is. nullopt for anything else: relative paths, other drives, "." or ".." components, or a
// component that does not exist.
std::optional<std::filesystem::path> ResolvePath(std::string_view path);

}  // namespace win32
