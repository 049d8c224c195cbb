#include "report/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "common/ascii.h"
#include "common/errno_text.h"
#include "report/folder_parts.h"
#include "report/image_magic.h"
#include "report/named_files.h"

namespace tamsel::report {
namespace {

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// The entries of the directory open on `fd` (which stays open), sorted by name; "." and ".."
// left out. When it cannot be read (no descriptor left, deep in a tree), none, with errno
// in `error` when asked for.
std::vector<Entry> List(int fd, int* error = nullptr) {
  std::vector<Entry> entries;
  const int copy = ::dup(fd);
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (error != nullptr) {
      *error = errno;
    }
    if (copy >= 0) {
      ::close(copy);
    }
    return entries;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      entries.push_back({std::string(name), e->d_type});
    }
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// The entry's type without following a symlink; d_type where the file system gives it.
unsigned char TypeOf(int dir_fd, const Entry& entry) {
  if (entry.type != DT_UNKNOWN) {
    return entry.type;
  }
  struct stat info {};
  if (::fstatat(dir_fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return DT_UNKNOWN;
  }
  if (S_ISDIR(info.st_mode)) {
    return DT_DIR;
  }
  if (S_ISREG(info.st_mode)) {
    return DT_REG;
  }
  return S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
}

int OpenDirectoryAt(int dir_fd, const std::string& name) {
  return ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool HoldsKernel(int dir_fd, const Entry& system) {
  const int fd = OpenDirectoryAt(dir_fd, system.name);
  if (fd < 0) {
    return false;
  }
  bool found = false;
  for (const Entry& e : List(fd)) {
    if (common::EqualsFoldedAscii(e.name, "kernel32.dll") && TypeOf(fd, e) == DT_REG) {
      found = true;
      break;
    }
  }
  ::close(fd);
  return found;
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

}  // namespace

bool IsWindowsDirectory(int fd) {
  for (const Entry& e : List(fd)) {
    if ((common::EqualsFoldedAscii(e.name, "SYSTEM") ||
         common::EqualsFoldedAscii(e.name, "SYSTEM32")) &&
        TypeOf(fd, e) == DT_DIR && HoldsKernel(fd, e)) {
      return true;
    }
  }
  return false;
}

NameSource::Status ListSource::Next(std::string& name) {
  if (names_.empty()) {
    return Status::kEnd;
  }
  name = std::move(names_.front());
  names_.pop_front();
  return Status::kName;
}

std::uint64_t CountNames(std::string_view bytes, char separator) {
  std::uint64_t count = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = std::min(bytes.find(separator, start), bytes.size());
    count += end > start ? 1 : 0;
    start = end + 1;
  }
  return count;
}

StreamSource::StreamSource(int fd, bool owns_fd, char separator, std::string label,
                           const std::function<bool()>& give_up)
    : fd_(fd), owns_fd_(owns_fd), separator_(separator), label_(std::move(label)) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    return;
  }
  // Read from where the reads will start, as standard input may be a file read partly.
  const off_t start = ::lseek(fd_, 0, SEEK_CUR);
  if (start < 0) {
    return;
  }
  std::uint64_t count = 0;
  bool inside = false;  // within a name, so its end is still to come
  char chunk[65536];
  for (off_t at = start;;) {
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 || (give_up && give_up())) {
      return;
    }
    if (got == 0) {
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == separator_) {
        count += inside ? 1 : 0;
        inside = false;
      } else {
        inside = true;
      }
    }
    at += got;
  }
  counted_ = count + (inside ? 1 : 0);
}

std::optional<std::uint64_t> StreamSource::Total() const {
  if (counted_) {
    return counted_;
  }
  if (ended_) {
    return given_ + CountNames(buffer_, separator_);
  }
  return std::nullopt;
}

StreamSource::~StreamSource() {
  if (owns_fd_ && fd_ >= 0) {
    ::close(fd_);
  }
}

NameSource::Status StreamSource::Next(std::string& name) {
  while (true) {
    const std::size_t end = buffer_.find(separator_, scanned_);
    if (std::min(end, buffer_.size()) > kMaxNameBytes) {
      error_ = label_ + ": a name longer than " + std::to_string(kMaxNameBytes >> 20) +
               " MiB, so no list of names";
      ended_ = true;
      buffer_.clear();
      scanned_ = 0;
      return Status::kEnd;
    }
    if (end == std::string::npos) {
      scanned_ = buffer_.size();
      if (!ended_) {
        return Status::kWait;
      }
      if (buffer_.empty()) {
        return Status::kEnd;
      }
      name = std::move(buffer_);
      buffer_.clear();
      scanned_ = 0;
      ++given_;
      return Status::kName;
    }
    name = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    scanned_ = 0;
    if (!name.empty()) {
      ++given_;
      return Status::kName;
    }
  }
}

void StreamSource::Fill() {
  char chunk[65536];
  const ssize_t got = ::read(fd_, chunk, sizeof chunk);
  if (got > 0) {
    buffer_.append(chunk, static_cast<std::size_t>(got));
  } else if (got == 0) {
    ended_ = true;
  } else if (errno != EINTR && errno != EAGAIN) {
    error_ = label_ + ": " + common::ErrnoText(errno);
    ended_ = true;
  }
}

struct TreeSource::Level {
  int fd = -1;
  std::string path;
  std::vector<Entry> entries;
  std::size_t next = 0;
  FolderParts parts;
  std::set<std::string> unopened;
  ~Level() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

TreeSource::TreeSource(std::string root) : root_(std::move(root)) {}
TreeSource::~TreeSource() = default;

namespace {

// A regular file's bytes as the format table reads them; `opened` false when it cannot be
// opened at all (but not when it turned into a symlink since it was listed).
struct Looked {
  bool opened = true;
  std::optional<FileBytes> bytes;
};

Looked LookAt(int dir_fd, const std::string& name) {
  const int fd =
      ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Looked{errno == ELOOP, std::nullopt};
  }
  Looked looked{true, HeadAndTail(fd)};
  ::close(fd);
  return looked;
}

// What the disks of the tree below the folder open on `root_fd` name, looked at as the tree
// search goes (no symlink followed, no Windows directory entered), one folder open a level.
// A folder that cannot be opened is passed over here; the search names it when it comes there.
void CollectNamed(int root_fd, NamedFiles& named) {
  struct Folder {
    int fd;
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  std::vector<Folder> folders;
  folders.push_back({::dup(root_fd), List(root_fd)});
  while (!folders.empty()) {
    Folder& folder = folders.back();
    if (folder.next == folder.entries.size()) {
      ::close(folder.fd);
      folders.pop_back();
      continue;
    }
    const Entry& entry = folder.entries[folder.next++];
    const unsigned char type = TypeOf(folder.fd, entry);
    if (type == DT_REG) {
      if (const auto bytes = LookAt(folder.fd, entry.name).bytes) {
        named.Add(folder.fd, entry.name, *bytes);
      }
    } else if (type == DT_DIR) {
      const int fd = OpenDirectoryAt(folder.fd, entry.name);
      if (fd >= 0 && !IsWindowsDirectory(fd)) {
        folders.push_back({fd, List(fd)});
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  named.Finish();
}

}  // namespace

std::optional<std::uint64_t> TreeSource::Total() const {
  return ended_ ? std::optional(given_) : std::nullopt;
}

NameSource::Status TreeSource::Give(std::string path, std::string& name) {
  name = std::move(path);
  ++given_;
  return Status::kName;
}

int TreeSource::Enter(int fd, std::string path) {
  auto level = std::make_unique<Level>();
  level->fd = fd;
  level->path = std::move(path);
  int error = 0;
  level->entries = List(fd, &error);
  if (error != 0) {
    return error;
  }
  // Every file is looked at before any is handed out, so that a disk's parts are known as
  // parts wherever they sort.
  for (const Entry& entry : level->entries) {
    const unsigned char type = TypeOf(fd, entry);
    if (type == DT_REG) {
      Looked looked = LookAt(fd, entry.name);
      if (!looked.opened) {
        level->unopened.insert(entry.name);
      }
      level->parts.Add(entry.name, looked.bytes);
    } else if (type == DT_DIR && entry.name == "Snapshots") {
      const int snapshots = OpenDirectoryAt(fd, entry.name);
      if (snapshots >= 0) {
        for (const Entry& snapshot : List(snapshots)) {
          if (TypeOf(snapshots, snapshot) == DT_REG) {
            if (const auto bytes = LookAt(snapshots, snapshot.name).bytes) {
              level->parts.AddSnapshot(*bytes);
            }
          }
        }
        ::close(snapshots);
      }
    }
  }
  level->parts.Finish();
  levels_.push_back(std::move(level));
  return 0;
}

NameSource::Status TreeSource::GiveUnread(std::string path, int error, std::string& name) {
  name_error_ = common::ErrnoText(error);
  return Give(std::move(path), name);
}

NameSource::Status TreeSource::Next(std::string& name) {
  name_error_.reset();
  if (!started_) {
    started_ = true;
    // The root itself is what the user named, so a symlink there is followed.
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || IsWindowsDirectory(fd)) {
      if (fd >= 0) {
        ::close(fd);
      }
      ended_ = true;
      return Give(root_, name);
    }
    named_ = std::make_unique<NamedFiles>();
    CollectNamed(fd, *named_);
    if (const int error = Enter(fd, root_)) {
      ended_ = true;
      return GiveUnread(root_, error, name);
    }
  }
  while (!levels_.empty()) {
    Level& level = *levels_.back();
    if (level.next == level.entries.size()) {
      levels_.pop_back();
      continue;
    }
    const Entry& entry = level.entries[level.next++];
    const std::string path = Join(level.path, entry.name);
    const unsigned char type = TypeOf(level.fd, entry);
    if (type == DT_DIR) {
      const int fd = OpenDirectoryAt(level.fd, entry.name);
      if (fd < 0) {
        // Replaced by a symlink since it was listed: still not followed.
        if (errno == ELOOP || errno == ENOTDIR) {
          continue;
        }
        // Out of descriptors, the folder is unread here, not unreadable.
        if (errno == EMFILE || errno == ENFILE) {
          return GiveUnread(path, errno, name);
        }
        return Give(path, name);
      }
      if (IsWindowsDirectory(fd)) {
        ::close(fd);
        return Give(path, name);
      }
      if (const int error = Enter(fd, path)) {
        // A folder whose files were never looked at is no folder without images.
        return GiveUnread(path, error, name);
      }
    } else if (type == DT_REG) {
      // A file that cannot be opened may be an image all the same: its error shows.
      if (level.unopened.count(entry.name) != 0) {
        return Give(path, name);
      }
      auto orphan = level.parts.Orphan(entry.name);
      const bool disk =
          orphan || (level.parts.Image(entry.name) && !level.parts.Claimed(entry.name));
      if (!disk || named_->Claimed(level.fd, entry.name)) {
        continue;
      }
      name_error_ = std::move(orphan);
      return Give(path, name);
    }
  }
  ended_ = true;
  return Status::kEnd;
}

NameSource::Status Inputs::Next(std::string& name) {
  while (current_ < sources_.size()) {
    const Status status = sources_[current_]->Next(name);
    if (status != Status::kEnd) {
      return status;
    }
    if (!error_) {
      error_ = sources_[current_]->Error();
    }
    ++current_;
  }
  return Status::kEnd;
}

std::optional<std::string> Inputs::NameError() const {
  return current_ < sources_.size() ? sources_[current_]->NameError() : std::nullopt;
}

int Inputs::WaitFd() const {
  return current_ < sources_.size() ? sources_[current_]->WaitFd() : -1;
}

void Inputs::Fill() {
  if (current_ < sources_.size()) {
    sources_[current_]->Fill();
  }
}

std::optional<std::string> Inputs::Error() const {
  return error_;
}

std::optional<std::uint64_t> Inputs::Total() const {
  std::uint64_t total = 0;
  for (const auto& source : sources_) {
    const std::optional<std::uint64_t> part = source->Total();
    if (!part) {
      return std::nullopt;
    }
    total += *part;
  }
  return total;
}

}  // namespace tamsel::report
