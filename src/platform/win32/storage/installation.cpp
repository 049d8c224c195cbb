#include "platform/win32/storage/installation.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "platform/win32/host/host_drive.h"
#include "platform/win32/storage/image_installations.h"
#include "platform/win32/storage/installation_name.h"
#include "platform/win32/wine/wine_version.h"

namespace win32 {
namespace {

namespace fs = std::filesystem;

DrivePath Joined(const DrivePath& dir, std::string_view name) {
  return dir.empty() ? DrivePath(name) : dir + "/" + std::string(name);
}

// The spelling `dir` lists for `name`: the exact one when listed, else the first case-folded
// match in byte order. Always lists, because on a case-insensitive mount any spelling opens
// and the Windows path must take the one the disk holds.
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
// take as a separator or a terminator, so a path can never leave drive C: by its spelling.
bool IsPlainComponent(std::string_view component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find('/') == std::string_view::npos &&
         component.find('\0') == std::string_view::npos;
}

// `rest` ('\'-separated) matched component by component from the root of `drive`, after the
// drive path `base` (spelt as the drive spells it) when one is given.
std::optional<DrivePath> MatchComponents(const Drive& drive, std::string_view rest,
                                         std::string_view base = {}) {
  std::vector<std::string_view> components;
  while (!base.empty()) {
    const std::size_t cut = base.find('/');
    components.push_back(base.substr(0, cut));
    base.remove_prefix(cut == std::string_view::npos ? base.size() : cut + 1);
  }
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    const std::string_view component = rest.substr(0, cut);
    if (!IsPlainComponent(component)) {
      return std::nullopt;
    }
    components.push_back(component);
    if (cut == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(cut + 1);
    if (rest.empty()) {
      return std::nullopt;  // a trailing backslash: an empty last component
    }
  }
  return drive.MatchPath(components);
}

// The drive of the image named last: tamsel-verinfo asks for several facts of each file, and
// opening an image is not free.
std::optional<DriveLocation> ImageLocation(const InstallationName& name) {
  static std::mutex mutex;
  static std::optional<std::pair<InstallationName, std::shared_ptr<const Drive>>> last;
  InstallationName key = name;
  key.windows_dir.reset();
  std::shared_ptr<const Drive> drive;
  {
    const std::lock_guard lock(mutex);
    if (last && last->first == key) {
      drive = last->second;
    }
  }
  if (!drive) {
    auto opened = ImageDriveFor(name);
    if (!opened) {
      return std::nullopt;
    }
    drive = *opened;
    const std::lock_guard lock(mutex);
    last.emplace(std::move(key), drive);
  }
  auto path = MatchComponents(*drive, name.windows_dir.value_or(""));
  if (!path) {
    return std::nullopt;
  }
  return DriveLocation{std::move(drive), std::move(*path)};
}

// What a 32-bit program opens for `rest` (a path on C: without "C:\") on a 64-bit
// installation: SYSTEM32 and everything under it in SysWOW64, save the folders Windows
// shares between both views. nullopt when the path is not redirected.
std::optional<std::string_view> UnderSystem32(const Installation& installation,
                                              std::string_view rest) {
  static constexpr std::string_view kShared[] = {"catroot", "catroot2", "drivers\\etc", "logfiles",
                                                 "spool"};
  const std::size_t cut = rest.find('\\');
  if (cut == std::string_view::npos ||
      !common::EqualsFoldedAscii(rest.substr(0, cut), installation.windows_dir)) {
    return std::nullopt;
  }
  rest.remove_prefix(cut + 1);
  constexpr std::string_view kSystem32 = "system32";
  if (!common::EqualsFoldedAscii(rest.substr(0, kSystem32.size()), kSystem32) ||
      (rest.size() > kSystem32.size() && rest[kSystem32.size()] != '\\')) {
    return std::nullopt;
  }
  if (rest.size() == kSystem32.size() + 1) {
    return std::nullopt;  // a trailing backslash, which resolves nowhere either way
  }
  rest.remove_prefix(std::min(rest.size(), kSystem32.size() + 1));
  for (const std::string_view shared : kShared) {
    if (common::EqualsFoldedAscii(rest.substr(0, shared.size()), shared) &&
        (rest.size() == shared.size() || rest[shared.size()] == '\\')) {
      return std::nullopt;
    }
  }
  return rest;
}

// The prefix whose drive_c is the host folder `root`, when it is one. Wine's own name for the
// drive, dosdevices/c:, is a symlink to ../drive_c, so a root of another name is followed.
std::optional<std::string> WinePrefixAround(const std::string& root) {
  fs::path drive_c = fs::path(root).lexically_normal();
  if (!drive_c.has_filename()) {
    drive_c = drive_c.parent_path();
  }
  if (drive_c.filename() != "drive_c") {
    std::error_code ec;
    drive_c = fs::canonical(drive_c, ec);
    if (ec || drive_c.filename() != "drive_c") {
      return std::nullopt;
    }
  }
  std::string prefix = drive_c.parent_path().string();
  if (!IsWinePrefix(prefix)) {
    return std::nullopt;
  }
  return prefix;
}

struct Current {
  bool decided = false;
  std::optional<Installation> installation;
};

Current& CurrentState() {
  static Current current;
  return current;
}

}  // namespace

std::optional<Installation> InstallationOn(std::shared_ptr<const Drive> drive,
                                           std::string_view windows_name, std::string name) {
  const std::optional<std::string> windows = drive->Match("", windows_name);
  if (!windows) {
    return std::nullopt;
  }
  const std::optional<DriveEntry> entry = drive->Stat(*windows);
  if (!entry || entry->kind != EntryKind::kDirectory) {
    return std::nullopt;
  }
  Installation result;
  result.windows_dir = *windows;
  result.windows_path = "C:\\" + *windows;
  result.name = std::move(name);
  if (const auto wow64 = drive->Match(*windows, "SysWOW64")) {
    const DrivePath dir = Joined(*windows, *wow64);
    if (const auto found = drive->Stat(dir); found && found->kind == EntryKind::kDirectory) {
      result.wow64_dir = dir;
    }
  }
  // Only a host folder can be a prefix's drive_c: images hold no Wine registry beside theirs.
  if (const auto* host = dynamic_cast<const HostDrive*>(drive.get())) {
    result.wine_prefix = WinePrefixAround(host->Root());
  }
  if (const auto system32 = drive->Match(*windows, "SYSTEM32")) {
    const DrivePath dir = Joined(*windows, *system32);
    if (const auto kernel = drive->Match(dir, "kernel32.dll");
        kernel && drive->Stat(Joined(dir, *kernel))) {
      result.family = Family::NT;
      result.system_path = result.windows_path + "\\" + *system32;
      result.drive = std::move(drive);
      return result;
    }
  }
  result.family = Family::Win9x;
  result.system_path =
      result.windows_path + "\\" + drive->Match(*windows, "SYSTEM").value_or("SYSTEM");
  result.drive = std::move(drive);
  return result;
}

bool HoldsWindows(const Drive& drive, std::string_view windows_name) {
  const std::optional<std::string> windows = drive.Match("", windows_name);
  if (!windows) {
    return false;
  }
  for (const std::string_view system : {"SYSTEM32", "SYSTEM"}) {
    const auto dir = drive.Match(*windows, system);
    if (!dir) {
      continue;
    }
    const DrivePath system_dir = Joined(*windows, *dir);
    const auto kernel = drive.Match(system_dir, "kernel32.dll");
    if (!kernel) {
      continue;
    }
    if (const auto found = drive.Stat(Joined(system_dir, *kernel));
        found && found->kind == EntryKind::kRegular) {
      return true;
    }
  }
  return false;
}

std::optional<Installation> InstallationAt(const fs::path& windows_dir) {
  std::error_code ec;
  const fs::path dir = NamedHostFolder(windows_dir, ec);
  if (ec) {
    return std::nullopt;
  }
  // A filesystem root has no parent to stand for C:, and "C:\" as the Windows directory would
  // give every candidate path a doubled backslash.
  if (!dir.has_filename() || dir == dir.root_path() || !fs::is_directory(dir, ec)) {
    return std::nullopt;
  }
  const fs::path parent = dir.parent_path();
  auto drive = HostDrive::At(parent.native());
  if (!drive) {
    return std::nullopt;
  }
  // On a case-insensitive mount "/mnt/c/windows" opens the folder spelt "WINDOWS"; the
  // Windows path takes the spelling the disk holds.
  const std::string given = dir.filename().string();
  const std::string name = SpellingOnDisk(parent, given).value_or(given);
  return InstallationOn(*drive, name, (parent / name).string());
}

const std::optional<Installation>& CurrentInstallation() {
  Current& current = CurrentState();
  if (!current.decided) {
    auto discovered = DiscoverInstallation();
    if (discovered) {
      current.installation = std::move(*discovered);
    }
    current.decided = true;
  }
  return current.installation;
}

void UseInstallation(std::optional<Installation> installation) {
  Current& current = CurrentState();
  current.installation = std::move(installation);
  current.decided = true;
}

std::optional<DriveLocation> ResolvePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') {
    // A file inside an image: only when the part before ":\" is an image on the host.
    if (path.find(":\\") != std::string_view::npos) {
      const InstallationName name = ParseInstallationName(path);
      if (name.windows_dir) {
        return ImageLocation(name);
      }
    }
    std::shared_ptr<const Drive> root = HostDrive::HostRoot();
    if (!root) {
      return std::nullopt;
    }
    return DriveLocation{std::move(root), DrivePath(path.substr(1))};
  }
  if (path.size() < 3 || (path[0] != 'C' && path[0] != 'c') || path[1] != ':' || path[2] != '\\') {
    return std::nullopt;
  }
  const std::optional<Installation>& installation = CurrentInstallation();
  if (!installation) {
    return std::nullopt;
  }
  std::optional<DrivePath> on_drive;
  const std::optional<std::string_view> redirected =
      installation->wow64_dir ? UnderSystem32(*installation, path.substr(3)) : std::nullopt;
  if (redirected) {
    on_drive = MatchComponents(*installation->drive, *redirected, *installation->wow64_dir);
  } else {
    on_drive = MatchComponents(*installation->drive, path.substr(3));
  }
  if (!on_drive) {
    return std::nullopt;
  }
  return DriveLocation{installation->drive, std::move(*on_drive)};
}

}  // namespace win32
