#include "report/named_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <optional>

namespace tamsel::report {
namespace {

// The regular file a name leads to from the folder, following symlinks as the module's open does.
std::optional<std::pair<dev_t, ino_t>> Leads(int dir_fd, const std::string& name, int flags = 0) {
  struct stat info {};
  if (name.empty() || ::fstatat(dir_fd, name.c_str(), &info, flags) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return std::pair(info.st_dev, info.st_ino);
}

}  // namespace

void NamedFiles::Add(int dir_fd, const std::string& name, const FileBytes& bytes) {
  const auto self = Leads(dir_fd, name, AT_SYMLINK_NOFOLLOW);
  if (!self || !bytes.format) {
    return;
  }
  std::vector<Identity>& named = names_[*self];
  const auto add = [&](const Identity& part) {
    if (part != *self) {
      named.push_back(part);
    }
  };
  const win32::PartNames parts = win32::PartNamesFrom(dir_fd, bytes);
  for (const std::string& extent : parts.extents) {
    if (const auto found = Leads(dir_fd, extent)) {
      add(*found);
    }
  }
  if (const auto found = Leads(dir_fd, parts.parent)) {
    add(*found);
  }
}

void NamedFiles::Finish() {
  // What the disks no other disk names lead to, link by link; a loop only reached from inside
  // itself is left out.
  std::set<Identity> named;
  for (const auto& [image, parts] : names_) {
    named.insert(parts.begin(), parts.end());
  }
  std::deque<Identity> next;
  for (const auto& [image, parts] : names_) {
    if (named.count(image) == 0) {
      next.push_back(image);
    }
  }
  while (!next.empty()) {
    const auto it = names_.find(next.front());
    next.pop_front();
    if (it == names_.end()) {
      continue;
    }
    for (const Identity& part : it->second) {
      if (claimed_.insert(part).second) {
        next.push_back(part);
      }
    }
  }
}

bool NamedFiles::Claimed(int dir_fd, const std::string& name) const {
  const auto self = Leads(dir_fd, name, AT_SYMLINK_NOFOLLOW);
  return self && claimed_.count(*self) != 0;
}

}  // namespace tamsel::report
