#include "platform/win32/storage/image_reader.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "common/own_file.h"
#include "platform/win32/storage/reader_wire.h"

extern char** environ;

namespace win32 {
namespace {

namespace wire = reader_wire;
constexpr const char* kNotSupported = "disk images are not supported by this build";
// The reader's end of the socket, as the reader expects it.
constexpr int kReaderSocket = 3;

using common::IsExecutable;

// The build tree's reader for a program run from there (or, there only, the one the tests name
// in TAMSEL_IMAGE_READER); installed, the one beside the program first, then the one where it
// was installed (common/own_file.h).
std::string ReaderPath() {
#if defined(TAMSEL_IMAGE_READER_BUILD_PATH) && defined(TAMSEL_BUILD_TREE) && \
    defined(TAMSEL_IMAGE_READER_FROM_PROGRAM) && defined(TAMSEL_IMAGE_READER_INSTALL_PATH)
  const common::OwnFilePlaces places{TAMSEL_BUILD_TREE, TAMSEL_IMAGE_READER_BUILD_PATH,
                                     TAMSEL_IMAGE_READER_FROM_PROGRAM,
                                     TAMSEL_IMAGE_READER_INSTALL_PATH};
  // Where the program lies does not change while it runs; which reader the tests name may.
  static const std::string program_dir = common::ProgramFolder();
  static const bool in_build_tree = common::FolderWithin(program_dir, places.build_tree);
  if (in_build_tree) {
    const char* chosen = std::getenv("TAMSEL_IMAGE_READER");
    return chosen != nullptr && *chosen != '\0' ? chosen : places.build_file;
  }
  static const std::string installed = common::FindOwnFile(program_dir, places);
  return installed;
#else
  return "";
#endif
}

std::string DescribeEnd(int status) {
  const std::string how = WIFSIGNALED(status)
                              ? "signal " + std::to_string(WTERMSIG(status))
                              : "exit status " + std::to_string(WEXITSTATUS(status));
  return "the image reader crashed (" + how + "): damaged or hostile image";
}

// The reader process: loads the image libraries once, then forks a child for each image,
// which confines itself to that image and serves it on a socket of its own. Started on first
// use, and again when it has gone.
class ReaderProcess {
 public:
  ReaderProcess(pid_t pid, int control) : pid_(pid), control_(control) {}
  ~ReaderProcess() {
    ::close(control_);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ReaderProcess(const ReaderProcess&) = delete;
  ReaderProcess& operator=(const ReaderProcess&) = delete;

  // The program's end of a socket now served by a fresh child, which waits for the image
  // request; -1 when the reader process has gone.
  int NewChild(std::uint32_t& id) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      return -1;
    }
    id = next_id_++;
    wire::Writer out;
    out.U8(static_cast<std::uint8_t>(wire::Op::kNewChild));
    out.U32(id);
    const bool sent = SendControl(out.TakeFrame(), ends[1]);
    ::close(ends[1]);
    if (!sent) {
      ::close(ends[0]);
      return -1;
    }
    return ends[0];
  }

  // The wait status of image `id`'s child, killed first: one that died keeps its status. nullopt
  // when the reader process itself has gone.
  std::optional<int> EndOf(std::uint32_t id) {
    wire::Writer out;
    out.U8(static_cast<std::uint8_t>(wire::Op::kEndOf));
    out.U32(id);
    if (!SendControl(out.TakeFrame(), -1)) {
      return std::nullopt;
    }
    const std::optional<std::string> answer = wire::ReadFrame(control_);
    if (!answer) {
      return std::nullopt;
    }
    wire::Reader in(*answer);
    const bool known = in.Bool();
    const std::uint32_t status = in.U32();
    return known && in.AtEnd() ? std::optional<int>(static_cast<int>(status)) : std::nullopt;
  }

  void Forget(std::uint32_t id) {
    wire::Writer out;
    out.U8(static_cast<std::uint8_t>(wire::Op::kForget));
    out.U32(id);
    SendControl(out.TakeFrame(), -1);
  }

  bool Gone() const { return gone_; }

 private:
  // The frame, with `fd` passed along when it is not -1.
  bool SendControl(const std::string& frame, int fd) {
    if (gone_) {
      return false;
    }
    gone_ = !wire::SendFrame(control_, frame, fd);
    return !gone_;
  }

  pid_t pid_;
  int control_;
  std::uint32_t next_id_ = 1;
  bool gone_ = false;
};

// Spawned with only its control socket, at descriptor 3, and default signals: nothing else of
// ours reaches it.
std::shared_ptr<ReaderProcess> Spawn(const std::string& reader) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kReaderSocket);
  posix_spawn_file_actions_addclosefrom_np(&actions, kReaderSocket + 1);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigfillset(&default_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(reader.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, reader.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return nullptr;
  }
  return std::make_shared<ReaderProcess>(pid, ends[0]);
}

// The process's reader, started (again) when there is none alive, or none of the reader the
// build names now; nullptr when none can be.
std::shared_ptr<ReaderProcess> SharedReader() {
  static std::shared_ptr<ReaderProcess> shared;
  static std::string shared_path;
  const std::string reader = ReaderPath();
  if (!shared || shared->Gone() || reader != shared_path) {
    shared = reader.empty() || !IsExecutable(reader) ? nullptr : Spawn(reader);
    shared_path = reader;
  }
  return shared;
}

// One image's child and its socket. Requests are answered in order, one at a time; the first
// failure to get a whole, well-formed answer ends the child for good.
class Connection {
 public:
  Connection(std::shared_ptr<ReaderProcess> reader, std::uint32_t id, int socket)
      : reader_(std::move(reader)), id_(id), socket_(socket), answers_(socket) {}
  ~Connection() {
    ::close(socket_);
    if (!ended_) {
      reader_->Forget(id_);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The payload of the answer, or nullopt once the child has ended.
  std::optional<std::string> Ask(std::string frame) {
    if (ended_ || !Send(frame)) {
      End();
      return std::nullopt;
    }
    std::optional<std::string> answer = answers_.Next();
    if (!answer) {
      End();
    }
    return answer;
  }

  // A request that has no answer (the image request among them); false once the child has
  // ended.
  bool Tell(const std::string& frame) {
    if (!ended_ && !Send(frame)) {
      End();
    }
    return !ended_;
  }

  // The answer to the open request, once.
  std::optional<std::string> OpenAnswer() {
    std::optional<std::string> answer = ended_ ? std::nullopt : answers_.Next();
    if (!answer) {
      End();
    }
    return answer;
  }

  // A damaged answer: the child is no longer to be believed.
  void Refuse() { End(); }

  std::optional<std::string> Death() const { return death_; }

 private:
  bool Send(const std::string& frame) { return wire::SendFrame(socket_, frame); }

  void End() {
    if (ended_) {
      return;
    }
    ended_ = true;
    // It may still run after closing its end (or answering nonsense): the reader ends it
    // either way, and a child that died first keeps the status it died with. A reader that
    // has gone itself took the child with it.
    death_ = DescribeEnd(reader_->EndOf(id_).value_or(SIGKILL));
  }

  std::shared_ptr<ReaderProcess> reader_;
  std::uint32_t id_;
  int socket_;
  wire::FrameReader answers_;
  bool ended_ = false;
  std::optional<std::string> death_;
};

// A child asked for ahead: the next image goes to it at once, while its reader forks the one
// after it. Kept from a process's second image on: one that opens a single image (the window,
// most tamsel-verinfo runs) keeps no idle child.
struct SpareChild {
  std::shared_ptr<ReaderProcess> reader;
  std::uint32_t id = 0;
  int socket = -1;
};

std::optional<SpareChild> g_spare;
int g_images_started = 0;

std::optional<SpareChild> NewChild(const std::shared_ptr<ReaderProcess>& reader) {
  SpareChild child{reader};
  child.socket = reader->NewChild(child.id);
  return child.socket >= 0 ? std::optional<SpareChild>(std::move(child)) : std::nullopt;
}

// The spare child when it is `reader`'s, else a new one; nullopt when the reader has gone.
std::optional<SpareChild> TakeChild(const std::shared_ptr<ReaderProcess>& reader) {
  std::optional<SpareChild> spare = std::exchange(g_spare, std::nullopt);
  if (spare && spare->reader == reader) {
    return spare;
  }
  if (spare) {
    ::close(spare->socket);
    spare->reader->Forget(spare->id);
  }
  return NewChild(reader);
}

// A connection to a child serving the image, which has been asked for it; nullptr when no
// reader can be had. A child that ended before it was asked is replaced once; twice, its
// connection is returned, and it tells how the child ended.
std::shared_ptr<Connection> Start(const std::string& path, std::optional<unsigned> partition) {
  std::shared_ptr<Connection> connection;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<ReaderProcess> reader = SharedReader();
    std::optional<SpareChild> child = reader ? TakeChild(reader) : std::nullopt;
    if (!child) {
      // Gone since it was last used: once more with a fresh one.
      reader = SharedReader();
      child = reader ? NewChild(reader) : std::nullopt;
      if (!child) {
        return nullptr;
      }
    }
    connection = std::make_shared<Connection>(std::move(child->reader), child->id, child->socket);
    wire::Writer out;
    out.Text(path);
    out.Bool(partition.has_value());
    out.U32(partition.value_or(0));
    if (connection->Tell(out.TakeFrame())) {
      if (++g_images_started > 1) {
        g_spare = NewChild(reader);
      }
      return connection;
    }
  }
  return connection;
}

// --- drives over the reader ---------------------------------------------------------------------

// A file the reader holds open for us, with the blocks of it read so far.
class RemoteFile final : public DriveFile {
 public:
  RemoteFile(std::shared_ptr<Connection> connection, std::uint32_t handle, std::uint64_t size,
             const FileIdentity& identity)
      : connection_(std::move(connection)), handle_(handle), size_(size), identity_(identity) {}
  ~RemoteFile() override {
    wire::Writer out;
    out.U8(static_cast<std::uint8_t>(wire::Op::kCloseFile));
    out.U32(handle_);
    connection_->Tell(out.TakeFrame());
  }
  RemoteFile(const RemoteFile&) = delete;
  RemoteFile& operator=(const RemoteFile&) = delete;

  std::uint64_t Size() const override { return size_; }
  const FileIdentity& Identity() const override { return identity_; }

  // The block at `start`, fetched already.
  void Keep(std::uint64_t start, std::vector<std::uint8_t> bytes) {
    blocks_.emplace_back(start, std::move(bytes));
  }

  // A small read is served from the block around it, fetched whole: the version library reads
  // a file's headers and tables in many small pieces close together, each otherwise a round
  // trip to the reader.
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size_ || out.size() > size_ - offset) {
      return false;
    }
    if (out.size() >= kBlock) {
      return Fetch(offset, out);
    }
    while (!out.empty()) {
      const std::uint64_t start = offset / kBlock * kBlock;
      const std::vector<std::uint8_t>* block = Block(start);
      if (block == nullptr) {
        // A block with a part that cannot be read: the range asked for may still be whole.
        return Fetch(offset, out);
      }
      const std::size_t skip = static_cast<std::size_t>(offset - start);
      const std::size_t count = std::min(out.size(), block->size() - skip);
      std::copy_n(block->begin() + static_cast<std::ptrdiff_t>(skip), count, out.begin());
      out = out.subspan(count);
      offset += count;
    }
    return true;
  }

 private:
  // The bytes at `offset`, asked for in requests of at most kMaxRead.
  bool Fetch(std::uint64_t offset, std::span<std::uint8_t> out) const {
    while (!out.empty()) {
      const std::size_t count = std::min<std::size_t>(out.size(), wire::kMaxRead);
      wire::Writer request;
      request.U8(static_cast<std::uint8_t>(wire::Op::kRead));
      request.U32(handle_);
      request.U64(offset);
      request.U32(static_cast<std::uint32_t>(count));
      const std::optional<std::string> answer = connection_->Ask(request.TakeFrame());
      if (!answer) {
        return false;
      }
      wire::Reader in(*answer);
      if (!in.Bool()) {
        return in.AtEnd() ? false : (connection_->Refuse(), false);
      }
      if (!in.BytesInto(out.first(count)) || !in.AtEnd()) {
        connection_->Refuse();
        return false;
      }
      out = out.subspan(count);
      offset += count;
    }
    return true;
  }

  const std::vector<std::uint8_t>* Block(std::uint64_t start) const {
    for (const auto& [at, bytes] : blocks_) {
      if (at == start) {
        return &bytes;
      }
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(kBlock, size_ - start)));
    if (!Fetch(start, bytes)) {
      return nullptr;
    }
    if (blocks_.size() == kBlocksKept) {
      blocks_.erase(blocks_.begin());
    }
    blocks_.emplace_back(start, std::move(bytes));
    return &blocks_.back().second;
  }

  static constexpr std::uint64_t kBlock = wire::kFirstBlock;
  static constexpr std::size_t kBlocksKept = 4;
  std::shared_ptr<Connection> connection_;
  std::uint32_t handle_;
  std::uint64_t size_;
  FileIdentity identity_;
  mutable std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> blocks_;
};

// One opening of a remote file; the drive keeps the last few remote files, so a file opened
// again (its size and times looked at after its version was read, say) costs no round trip.
class ReaderFile final : public DriveFile {
 public:
  explicit ReaderFile(std::shared_ptr<const RemoteFile> file) : file_(std::move(file)) {}
  std::uint64_t Size() const override { return file_->Size(); }
  const FileIdentity& Identity() const override { return file_->Identity(); }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    return file_->ReadAt(offset, out);
  }

 private:
  std::shared_ptr<const RemoteFile> file_;
};

FILETIME ReadFileTime(wire::Reader& in) {
  FILETIME time;
  time.dwLowDateTime = in.U32();
  time.dwHighDateTime = in.U32();
  return time;
}

FileIdentity ReadIdentity(wire::Reader& in) {
  FileIdentity identity;
  identity.device = in.U64();
  identity.inode = in.U64();
  identity.size = in.I64();
  identity.mtime_sec = in.I64();
  identity.mtime_nsec = in.I64();
  identity.ctime_sec = in.I64();
  identity.ctime_nsec = in.I64();
  return identity;
}

// Whether the entry exists, then what it is; the reader's Stat answer.
std::optional<DriveEntry> ReadEntry(wire::Reader& in) {
  if (!in.Bool()) {
    return std::nullopt;
  }
  DriveEntry entry;
  const std::uint8_t kind = in.U8();
  entry.kind = kind == 0   ? EntryKind::kRegular
               : kind == 1 ? EntryKind::kDirectory
                           : EntryKind::kOther;
  entry.size = in.U64();
  entry.read_only = in.Bool();
  entry.last_write = ReadFileTime(in);
  entry.last_access = ReadFileTime(in);
  entry.creation = ReadFileTime(in);
  if (in.Bool()) {
    const std::uint32_t words = in.U32();
    entry.local_write = DosStamp{static_cast<std::uint16_t>(words >> 16),
                                 static_cast<std::uint16_t>(words & 0xFFFF)};
  }
  entry.identity = ReadIdentity(in);
  return entry;
}

class ReaderDrive final : public Drive {
 public:
  ReaderDrive(std::shared_ptr<Connection> connection, std::uint32_t volume,
              std::optional<unsigned> partition, disk::NameFormatter format_name)
      : connection_(std::move(connection)),
        volume_(volume),
        partition_(partition),
        format_name_(std::move(format_name)) {}

  // Answers are kept: the reader keeps every listing it read and nothing is ever written, so a
  // second asking would get the same, and the lookups of a path repeat its first components.
  std::optional<std::string> Match(const DrivePath& dir, std::string_view name) const override {
    return Remembered(matches_, MatchKey(dir, name), [&] {
      wire::Writer out = Request(wire::Op::kMatch);
      out.Text(dir);
      out.Text(name);
      return AskForMatch(std::move(out), dir);
    });
  }

  std::optional<DrivePath> MatchPath(std::span<const std::string_view> components) const override {
    if (std::optional<std::optional<DrivePath>> known = MatchPathFromKept(components)) {
      return *known;
    }
    std::string key = "p";
    for (const std::string_view component : components) {
      key += component;
      key += '\0';
    }
    return Remembered(matches_, std::move(key), [&] {
      wire::Writer out = Request(wire::Op::kMatchPath);
      out.U32(static_cast<std::uint32_t>(components.size()));
      for (const std::string_view component : components) {
        out.Text(component);
      }
      return AskForMatch(std::move(out), std::nullopt);
    });
  }

  static std::string MatchKey(const DrivePath& dir, std::string_view name) {
    std::string key = "m" + dir;
    key += '\0';
    key += name;
    return key;
  }

  // The path's match from the matches of its components already asked, as Drive::MatchPath
  // takes them; nullopt when one of them has not been asked.
  std::optional<std::optional<DrivePath>> MatchPathFromKept(
      std::span<const std::string_view> components) const {
    DrivePath path;
    for (const std::string_view component : components) {
      const auto found = matches_.find(MatchKey(path, component));
      if (found == matches_.end()) {
        return std::nullopt;
      }
      if (!found->second) {
        return std::optional<DrivePath>();
      }
      path += path.empty() ? *found->second : "/" + *found->second;
    }
    return std::optional<DrivePath>(std::move(path));
  }

  std::optional<DriveEntry> Stat(const DrivePath& path) const override {
    return Remembered(entries_, path, [&] { return AskStat(path); });
  }

  common::Expected<std::unique_ptr<DriveFile>, OpenError> Open(
      const DrivePath& path) const override {
    for (const auto& [kept_path, file] : open_files_) {
      if (kept_path == path) {
        return std::unique_ptr<DriveFile>(std::make_unique<ReaderFile>(file));
      }
    }
    wire::Writer out = Request(wire::Op::kOpenFile);
    out.Text(path);
    const std::optional<std::string> answer = connection_->Ask(out.TakeFrame());
    if (!answer) {
      return common::MakeUnexpected(OpenError::kCannotOpen);
    }
    wire::Reader in(*answer);
    auto file = ReadOpened(in);
    if (!Checked(in, true)) {
      return common::MakeUnexpected(OpenError::kCannotOpen);
    }
    if (!file) {
      return common::MakeUnexpected(file.error());
    }
    KeepOpen(path, *file);
    return std::unique_ptr<DriveFile>(std::make_unique<ReaderFile>(std::move(*file)));
  }

  std::string DisplayName(const DrivePath& path) const override {
    std::string windows_path = path;
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    return format_name_(partition_, windows_path);
  }

  std::optional<std::string> ReadFailure() const {
    if (std::optional<std::string> death = connection_->Death()) {
      return death;
    }
    const std::optional<std::string> failure = AskForText(Request(wire::Op::kReadFailure));
    // Asking may itself have found the reader dead.
    return failure ? failure : connection_->Death();
  }

 private:
  // The answer to opening a file: how it went, then the file with its first block.
  common::Expected<std::shared_ptr<const RemoteFile>, OpenError> ReadOpened(
      wire::Reader& in) const {
    const std::uint8_t status = in.U8();
    if (status != 0) {
      return common::MakeUnexpected(status == 2 ? OpenError::kNotRegularFile
                                                : OpenError::kCannotOpen);
    }
    const std::uint32_t handle = in.U32();
    const std::uint64_t size = in.U64();
    const FileIdentity identity = ReadIdentity(in);
    auto file = std::make_shared<RemoteFile>(connection_, handle, size, identity);
    if (in.Bool()) {
      std::vector<std::uint8_t> first(
          static_cast<std::size_t>(std::min<std::uint64_t>(size, wire::kFirstBlock)));
      if (in.BytesInto(first)) {
        file->Keep(0, std::move(first));
      }
    }
    return std::shared_ptr<const RemoteFile>(std::move(file));
  }

  void KeepOpen(const DrivePath& path, std::shared_ptr<const RemoteFile> file) const {
    if (open_files_.size() == kOpenFilesKept) {
      open_files_.erase(open_files_.begin());
    }
    open_files_.emplace_back(path, std::move(file));
  }

  std::optional<DriveEntry> AskStat(const DrivePath& path) const {
    wire::Writer out = Request(wire::Op::kStat);
    out.Text(path);
    const std::optional<std::string> answer = connection_->Ask(out.TakeFrame());
    if (!answer) {
      return std::nullopt;
    }
    wire::Reader in(*answer);
    std::optional<DriveEntry> entry = ReadEntry(in);
    return Checked(in, std::move(entry));
  }

  // A match, with the entry it names kept as that path's Stat, and a regular file it names
  // kept open. `dir` is the folder a match of
  // one name was looked for in; nullopt for a match of a whole path.
  std::optional<std::string> AskForMatch(wire::Writer out,
                                         const std::optional<DrivePath>& dir) const {
    const std::optional<std::string> answer = connection_->Ask(out.TakeFrame());
    if (!answer) {
      return std::nullopt;
    }
    wire::Reader in(*answer);
    if (!in.Bool()) {
      return Checked(in, std::optional<std::string>());
    }
    std::string match = in.Text();
    std::optional<DriveEntry> entry = ReadEntry(in);
    std::optional<common::Expected<std::shared_ptr<const RemoteFile>, OpenError>> opened;
    if (entry && entry->kind == EntryKind::kRegular) {
      opened = ReadOpened(in);
    }
    if (!Checked(in, true)) {
      return std::nullopt;
    }
    DrivePath path = !dir || dir->empty() ? match : *dir + "/" + match;
    if (opened && *opened) {
      KeepOpen(path, **opened);
    }
    if (entries_.size() < kRemembered) {
      entries_.emplace(std::move(path), std::move(entry));
    }
    return match;
  }

  wire::Writer Request(wire::Op op) const {
    wire::Writer out;
    out.U8(static_cast<std::uint8_t>(op));
    out.U32(volume_);
    return out;
  }

  // `value` when the answer was read whole and exactly; else the reader is refused.
  template <class T>
  T Checked(const wire::Reader& in, T value) const {
    if (!in.AtEnd()) {
      connection_->Refuse();
      return T();
    }
    return value;
  }

  std::optional<std::string> AskForText(wire::Writer out) const {
    const std::optional<std::string> answer = connection_->Ask(out.TakeFrame());
    if (!answer) {
      return std::nullopt;
    }
    wire::Reader in(*answer);
    if (!in.Bool()) {
      return Checked(in, std::optional<std::string>());
    }
    std::string text = in.Text();
    return Checked(in, std::optional<std::string>(std::move(text)));
  }

  // What `ask` answers for `key`, asked once while the reader lives; a failed request (the
  // reader gone) is not kept. At most kRemembered answers of each kind are kept.
  template <class T, class Ask>
  std::optional<T> Remembered(std::map<std::string, std::optional<T>>& kept, std::string key,
                              Ask ask) const {
    {
      if (const auto found = kept.find(key); found != kept.end()) {
        return found->second;
      }
    }
    std::optional<T> answer = ask();
    if (!connection_->Death()) {
      if (kept.size() < kRemembered) {
        kept.emplace(std::move(key), answer);
      }
    }
    return answer;
  }

  static constexpr std::size_t kRemembered = 16384;
  std::shared_ptr<Connection> connection_;
  std::uint32_t volume_;
  std::optional<unsigned> partition_;
  disk::NameFormatter format_name_;
  mutable std::map<std::string, std::optional<std::string>> matches_;
  mutable std::map<std::string, std::optional<DriveEntry>> entries_;
  // The files opened last, held open in the reader; a file goes when the last of them does.
  static constexpr std::size_t kOpenFilesKept = 8;
  mutable std::vector<std::pair<DrivePath, std::shared_ptr<const RemoteFile>>> open_files_;
};

// --- the open answer ----------------------------------------------------------------------------

// What the kernel left unconfined, said once per process: the reader answers it with the image.
void NoteGaps(const std::string& gaps) {
  static bool said = false;
  if (!gaps.empty() && !said) {
    said = true;
    std::fprintf(stderr, "%s: the image reader runs less confined: %s\n",
                 program_invocation_short_name, gaps.c_str());
  }
}

disk::OpenResult ReadOpenAnswer(const std::shared_ptr<Connection>& connection,
                                const disk::OpenRequest& request) {
  const std::optional<std::string> answer = connection->OpenAnswer();
  if (!answer) {
    return common::MakeUnexpected(connection->Death().value_or(kNotSupported));
  }
  wire::Reader in(*answer);
  NoteGaps(in.Text());
  if (!in.Bool()) {
    std::string error = in.Text();
    if (!in.AtEnd()) {
      connection->Refuse();
      return common::MakeUnexpected(connection->Death().value_or(kNotSupported));
    }
    return common::MakeUnexpected(std::move(error));
  }
  disk::OpenedImage image;
  image.container = in.Text();
  image.disk_size = in.U64();
  const std::uint32_t count = in.U32();
  for (std::uint32_t index = 0; index < count && in.Ok(); ++index) {
    disk::Volume volume;
    if (in.Bool()) {
      disk::PartitionFacts facts;
      facts.number = in.U32();
      facts.type = in.Text();
      facts.offset = in.U64();
      facts.size = in.U64();
      facts.name = in.Text();
      volume.partition = std::move(facts);
    }
    volume.file_system = in.Text();
    const std::uint32_t folders = in.U32();
    for (std::uint32_t f = 0; f < folders && in.Ok(); ++f) {
      volume.root_folders.push_back(in.Text());
    }
    const std::optional<unsigned> number =
        volume.partition ? std::optional<unsigned>(volume.partition->number) : std::nullopt;
    auto drive =
        std::make_shared<const ReaderDrive>(connection, index, number, request.format_name);
    volume.read_failure = [drive] { return drive->ReadFailure(); };
    volume.drive = std::move(drive);
    image.volumes.push_back(std::move(volume));
  }
  const std::uint32_t unreadable = in.U32();
  for (std::uint32_t index = 0; index < unreadable && in.Ok(); ++index) {
    image.unreadable.push_back(in.Text());
  }
  if (!in.AtEnd()) {
    connection->Refuse();
    return common::MakeUnexpected(connection->Death().value_or(kNotSupported));
  }
  return image;
}

struct Prestarted {
  std::string path;
  std::optional<unsigned> partition;
  std::shared_ptr<Connection> connection;
};

std::optional<Prestarted> g_prestarted;

}  // namespace

void PrestartImageReader(const std::string& path, std::optional<unsigned> partition) {
  std::shared_ptr<Connection> connection = Start(path, partition);
  if (!connection) {
    return;
  }
  g_prestarted = Prestarted{path, partition, std::move(connection)};
}

disk::OpenResult OpenImageInReader(const disk::OpenRequest& request) {
  std::shared_ptr<Connection> connection;
  {
    if (g_prestarted && g_prestarted->path == request.path &&
        g_prestarted->partition == request.partition) {
      connection = std::move(g_prestarted->connection);
      g_prestarted.reset();
    }
  }
  if (!connection) {
    connection = Start(request.path, request.partition);
    if (!connection) {
      return common::MakeUnexpected(std::string(kNotSupported));
    }
  }
  return ReadOpenAnswer(connection, request);
}

}  // namespace win32
