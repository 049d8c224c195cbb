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

// Builds the installation for a host Windows directory; nullopt when it is no directory or a
// filesystem root (which has no parent to stand for C:). The Windows path and the system
// directory take the spelling the disk lists; the family is NT when SYSTEM32\kernel32.dll
// exists (names matched case-insensitively), else 9x. Host names are kept byte for byte, so a
// path handed back resolves to the same folder.
std::optional<Installation> InstallationAt(const std::filesystem::path& windows_dir);

// $WINDIR when it names a directory, else the Wine prefix ($WINEPREFIX, or ~/.wine when that
// is unset) when its drive_c/windows exists, else none. Reads the environment on every call.
std::optional<Installation> DiscoverInstallation();

// DiscoverInstallation's answer, taken once per process. UseInstallation replaces the choice
// (tools, tests); nullopt means none.
const std::optional<Installation>& CurrentInstallation();
void UseInstallation(std::optional<Installation> installation);

// A Windows path on drive C: resolved onto the host (each component matched
// case-insensitively, exact spelling first), or an absolute host path ("/...") taken as it
// is. nullopt for anything else: relative paths, other drives, "." or ".." components, empty
// components (doubled or trailing backslashes), a component holding '/', or a component that
// does not exist. A directory is listed only when a component's exact spelling is absent.
std::optional<std::filesystem::path> ResolvePath(std::string_view path);
// The same, as the host path's string: for callers that only hand it to the system, which
// spares the path class's parsing of it.
std::optional<std::string> ResolveHostPath(std::string_view path);

}  // namespace win32
