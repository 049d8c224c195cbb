#include "platform/win32/host/installation.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "platform/win32/host/directory_listing.h"

namespace win32 {
namespace {

namespace fs = std::filesystem;

// `dir` / `name` as a host path string, as std::filesystem joins them; strings, because every
// resolution builds a path of several components and the path class parses on each append.
void AppendComponent(std::string& dir, std::string_view name) {
  if (dir.empty() || dir.back() != '/') {
    dir += '/';
  }
  dir += name;
}

// The entry of `dir` that a Windows file system would open for `name`: the exact spelling when
// it exists, else the first case-folded match in byte order. The exact name is tried first, so
// resolving the usual, correctly spelt path costs one lstat per component; only a name spelt
// otherwise on disk needs the directory's (cached) listing.
std::optional<std::string> MatchEntry(const std::string& dir, std::string_view name) {
  std::string candidate = dir;
  AppendComponent(candidate, name);
  struct stat info {};
  if (::lstat(candidate.c_str(), &info) == 0) {
    return std::string(name);
  }
  return FirstFoldedMatch(dir, name);
}

// The spelling `dir` lists for `name`: the exact one when listed, else the first case-folded
// match in byte order. Always lists, because a case-insensitive mount opens any spelling.
std::optional<std::string> SpellingOnDisk(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  std::optional<std::string> best;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (entry == name) {
      return entry;
    }
    if (common::EqualsFoldedAscii(entry, name) && (!best || entry < *best)) {
      best = std::move(entry);
    }
  }
  return best;
}

// A component a Windows path may hold: not empty, not "." or "..", and nothing the host would
// take as a separator or a terminator, so a path can never leave drive C:.
bool IsPlainComponent(std::string_view component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find('/') == std::string_view::npos &&
         component.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<Installation> DiscoverInstallation() {
  if (const char* windir = std::getenv("WINDIR"); windir != nullptr && *windir != '\0') {
    if (auto found = InstallationAt(windir)) {
      return found;
    }
  }
  fs::path prefix;
  if (const char* wine = std::getenv("WINEPREFIX"); wine != nullptr && *wine != '\0') {
    prefix = wine;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    prefix = fs::path(home) / ".wine";
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  const fs::path windows = prefix / "drive_c" / "windows";
  if (!fs::is_directory(windows, ec)) {
    return std::nullopt;
  }
  return InstallationAt(windows);
}

namespace {

struct Current {
  bool decided = false;
  std::optional<Installation> installation;
};

Current& CurrentState() {
  static Current current;
  return current;
}

}  // namespace

std::optional<Installation> InstallationAt(const fs::path& windows_dir) {
  std::error_code ec;
  fs::path dir = fs::absolute(windows_dir, ec);
  if (ec) {
    return std::nullopt;
  }
  dir = dir.lexically_normal();
  if (!dir.has_filename()) {  // "/mnt/WINDOWS/" normalises to a trailing empty name
    dir = dir.parent_path();
  }
  // A filesystem root has no parent to stand for C:, and "C:\" as the Windows directory would
  // give every candidate path a doubled backslash.
  if (!dir.has_filename() || dir == dir.root_path() || !fs::is_directory(dir, ec)) {
    return std::nullopt;
  }

  Installation result;
  result.drive_c = dir.parent_path();
  // On a case-insensitive mount "/mnt/c/windows" opens the folder spelt "WINDOWS"; the
  // Windows path takes the spelling the disk holds.
  const std::string given = dir.filename().string();
  const std::string name = SpellingOnDisk(result.drive_c, given).value_or(given);
  result.windows_dir = result.drive_c / name;
  result.windows_path = "C:\\" + name;

  const std::optional<std::string> system32 = SpellingOnDisk(result.windows_dir, "SYSTEM32");
  if (system32) {
    if (auto kernel = MatchEntry(result.windows_dir / *system32, "kernel32.dll");
        kernel && fs::exists(result.windows_dir / *system32 / *kernel, ec)) {
      result.family = Family::NT;
      result.system_path = result.windows_path + "\\" + *system32;
      return result;
    }
  }
  result.family = Family::Win9x;
  result.system_path =
      result.windows_path + "\\" + SpellingOnDisk(result.windows_dir, "SYSTEM").value_or("SYSTEM");
  return result;
}

const std::optional<Installation>& CurrentInstallation() {
  Current& current = CurrentState();
  if (!current.decided) {
    current.installation = DiscoverInstallation();
    current.decided = true;
  }
  return current.installation;
}

void UseInstallation(std::optional<Installation> installation) {
  Current& current = CurrentState();
  current.installation = std::move(installation);
  current.decided = true;
}

std::optional<fs::path> ResolvePath(std::string_view path) {
  std::optional<std::string> host = ResolveHostPath(path);
  if (!host) {
    return std::nullopt;
  }
  return fs::path(std::move(*host));
}

std::optional<std::string> ResolveHostPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') {
    return std::string(path);
  }
  if (path.size() < 3 || (path[0] != 'C' && path[0] != 'c') || path[1] != ':' || path[2] != '\\') {
    return std::nullopt;
  }
  const std::optional<Installation>& installation = CurrentInstallation();
  if (!installation) {
    return std::nullopt;
  }
  std::string host = installation->drive_c.native();
  std::string_view rest = path.substr(3);
  if (rest.empty()) {
    return host;  // "C:\" itself
  }
  while (true) {
    const std::size_t cut = rest.find('\\');
    const std::string_view component = rest.substr(0, cut);
    if (!IsPlainComponent(component)) {
      return std::nullopt;
    }
    const std::optional<std::string> entry = MatchEntry(host, component);
    if (!entry) {
      return std::nullopt;
    }
    AppendComponent(host, *entry);
    if (cut == std::string_view::npos) {
      return host;
    }
    rest.remove_prefix(cut + 1);
  }
}

}  // namespace win32
