// Where tamsel-report's names come from: the command line's operands, lists read from a file
// or standard input, and trees searched for images and Windows directories. Names are handed
// out one at a time so that a batch starts before a long list has been read or a large tree
// walked, and a list on a pipe is read only when poll says it has bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::report {

class NameSource {
 public:
  enum class Status { kName, kWait, kEnd };
  virtual ~NameSource() = default;
  // kName sets `name`; kWait asks the caller to poll WaitFd() for reading, then call Fill().
  virtual Status Next(std::string& name) = 0;
  virtual int WaitFd() const { return -1; }
  virtual void Fill() {}
  // Why the source ended early (a read error), for one line on stderr.
  virtual std::optional<std::string> Error() const { return std::nullopt; }
  // After kName: why that name is an error record as it stands, not analysed ("an extent of a
  // VMDK whose descriptor is not here"); nullopt for a name to analyse.
  virtual std::optional<std::string> NameError() const { return std::nullopt; }
  // How many names the source gives in all, once that is known: from the start for a list
  // or a regular file, at its end for a pipe or a tree.
  virtual std::optional<std::uint64_t> Total() const { return std::nullopt; }
};

class ListSource final : public NameSource {
 public:
  explicit ListSource(std::vector<std::string> names)
      : names_(names.begin(), names.end()), total_(names_.size()) {}
  Status Next(std::string& name) override;
  std::optional<std::uint64_t> Total() const override { return total_; }

 private:
  std::deque<std::string> names_;
  std::uint64_t total_;
};

// No file name comes near this (a path is at most 4 KiB, a name inside an image 96 KiB), so a
// longer one means the stream is no list of names, /dev/zero say, and it ends there.
inline constexpr std::size_t kMaxNameBytes = 1u << 20;

// Names separated by `separator` ('\n', or '\0' as xargs -0 reads them), read from `fd`;
// empty names are skipped, and the last one needs no separator. A regular file is counted
// ahead, which costs one more read of it; a huge one takes a while, so the count is given up,
// leaving the total unknown, as soon as `give_up` says so (the run was stopped). A name longer
// than kMaxNameBytes ends the stream with an error.
class StreamSource final : public NameSource {
 public:
  StreamSource(int fd, bool owns_fd, char separator, std::string label,
               const std::function<bool()>& give_up = {});
  ~StreamSource() override;
  Status Next(std::string& name) override;
  int WaitFd() const override { return ended_ ? -1 : fd_; }
  void Fill() override;
  std::optional<std::string> Error() const override { return error_; }
  std::optional<std::uint64_t> Total() const override;

 private:
  int fd_;
  bool owns_fd_;
  char separator_;
  std::string label_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no separator
  bool ended_ = false;
  std::optional<std::string> error_;
  std::uint64_t given_ = 0;
  std::optional<std::uint64_t> counted_;
};

// The names in `bytes` as StreamSource splits them.
std::uint64_t CountNames(std::string_view bytes, char separator);

// Every disk image (by content) and every Windows directory (a folder holding
// SYSTEM\kernel32.dll or SYSTEM32\kernel32.dll, any letter case) below `root`, depth first in
// byte order of names. A disk made of several files is handed out once, by the file that names
// the others (an E01's first segment, a VMDK's descriptor, a differencing image); a part whose
// disk is not in its folder is handed out with a NameError saying what it is. Symlinks are never
// followed, so the walk cannot leave the tree, and a Windows directory found is not descended
// into. A folder or a file that cannot be opened is handed out as a name of its own, so that its
// error shows in the output.
class NamedFiles;

class TreeSource final : public NameSource {
 public:
  explicit TreeSource(std::string root);
  ~TreeSource() override;
  Status Next(std::string& name) override;
  std::optional<std::string> NameError() const override { return name_error_; }
  std::optional<std::uint64_t> Total() const override;

 private:
  struct Level;
  // Enters the folder open on `fd`; errno when it cannot be read, 0 when entered.
  int Enter(int fd, std::string path);
  // Hands out a folder that could not be read, with the reason as its error.
  Status GiveUnread(std::string path, int error, std::string& name);
  Status Give(std::string path, std::string& name);
  std::string root_;
  bool started_ = false;
  bool ended_ = false;
  std::uint64_t given_ = 0;
  std::vector<std::unique_ptr<Level>> levels_;
  std::optional<std::string> name_error_;
  std::unique_ptr<NamedFiles> named_;  // what the tree's disks name, looked at first
};

// Whether the directory open on `fd` is a Windows directory, looked at without following
// symlinks.
bool IsWindowsDirectory(int fd);

// The sources in command-line order, as one.
class Inputs final : public NameSource {
 public:
  void Add(std::unique_ptr<NameSource> source) { sources_.push_back(std::move(source)); }
  Status Next(std::string& name) override;
  int WaitFd() const override;
  void Fill() override;
  std::optional<std::string> Error() const override;
  std::optional<std::string> NameError() const override;
  std::optional<std::uint64_t> Total() const override;
  bool Empty() const { return sources_.empty(); }

 private:
  std::vector<std::unique_ptr<NameSource>> sources_;
  std::size_t current_ = 0;
  std::optional<std::string> error_;
};

}  // namespace tamsel::report
