#include "platform/win32/storage/chain_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "platform/win32/storage/file_bytes.h"

namespace win32 {
namespace {

class Chain {
 public:
  std::vector<std::string> files;

  // The file at `path`, a link of the chain (the image first) or an extent (`link` false); a
  // link's bytes when it is a disk image of the image's format, whose names the chain follows.
  std::optional<FileBytes> Take(const std::string& path, bool link) {
    struct stat info {};
    // Looked at first, so a FIFO or a device is never opened.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return std::nullopt;
    }
    std::optional<FileBytes> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        seen_.emplace(info.st_dev, info.st_ino).second) {
      AddResolved(path);
      if (link) {
        bytes = HeadAndTail(fd);
      }
      if (bytes && !format_) {
        format_ = bytes->format;
      } else if (bytes && bytes->format != format_) {
        bytes.reset();
      }
    }
    ::close(fd);
    return bytes;
  }

 private:
  void AddResolved(const std::string& path) {
    std::error_code error;
    std::string resolved = std::filesystem::canonical(path, error).string();
    if (!error) {
      files.push_back(std::move(resolved));
    }
  }

  std::set<std::pair<dev_t, ino_t>> seen_;
  std::optional<Format> format_;
};

}  // namespace

std::vector<std::string> ChainFiles(const std::string& path) {
  Chain chain;
  std::string current = path;
  for (int depth = 0; depth <= kMaxParentDepth; ++depth) {
    const std::optional<FileBytes> bytes = chain.Take(current, true);
    if (!bytes) {
      break;
    }
    // Names are relative to the folder as the file is named, as the module resolves them.
    const std::filesystem::path folder = std::filesystem::path(current).parent_path();
    const int dir_fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
      break;
    }
    const PartNames names = PartNamesFrom(dir_fd, *bytes);
    ::close(dir_fd);
    for (const std::string& extent : names.extents) {
      chain.Take(Beside(current, extent), false);
    }
    if (names.parent.empty()) {
      break;
    }
    current = Beside(current, names.parent);
  }
  return chain.files;
}

}  // namespace win32
