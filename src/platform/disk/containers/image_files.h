// Every file an image is made of, opened by one rule: the host file's (regular files and block
// devices only, opened non-blocking, never a terminal), whether it is the file named or a
// segment, an extent, a parent or a backing file found from it. A file met twice on a chain of
// parents is a loop, told by its device and inode before any of its tables is read.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.h"
#include "platform/disk/containers/host_file.h"
#include "platform/win32/storage/container_formats.h"

namespace disk {

class ImageFiles {
 public:
  // Opens `path`, a file of the image; `what` names it in a message ("backing file base.qcow2"),
  // "" for the file the user named, whose name the caller gives.
  // The libraries that open files by name are handed only names that passed here.
  common::Expected<std::unique_ptr<HostFile>, std::string> Open(const std::string& path,
                                                                const std::string& what);
  // The same for a parent: refused when it is a file of the chain already.
  common::Expected<std::unique_ptr<HostFile>, std::string> OpenParent(const std::string& path,
                                                                      const std::string& what);
  // Every path opened, in order: what a confined reader must be allowed to open.
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::set<std::pair<std::uint64_t, std::uint64_t>> chain_;
  std::vector<std::string> paths_;
};

// Parents and extents are found by the naming rules the confined reader's rules are made by.
using win32::Beside;

}  // namespace disk
