#include "platform/win32/host/file_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace win32 {

common::Expected<FileSource, OpenError> FileSource::Open(const std::string& path) {
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one; the type is then
  // checked on the open descriptor, so nothing can swap the file between test and use.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return common::MakeUnexpected(OpenError::kCannotOpen);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return common::MakeUnexpected(OpenError::kCannotOpen);
  }
  if (!S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return common::MakeUnexpected(OpenError::kNotRegularFile);
  }
  return FileSource(fd, IdentityOf(info));
}

FileSource::FileSource(FileSource&& other) noexcept
    : fd_(other.fd_),
      size_(other.size_),
      identity_(other.identity_),
      head_(other.head_),
      moving_(other.moving_) {
  other.fd_ = -1;
}

FileSource::~FileSource() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool FileSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > size_ || out.size() > size_ - offset ||
      offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  if (out.empty()) {
    return true;
  }
  if (out.size() > kWindowSize) {
    return ReadFile(offset, out);
  }
  const Window* from = nullptr;
  if (head_.Holds(offset, out.size())) {
    from = &head_;
  } else if (moving_.Holds(offset, out.size())) {
    from = &moving_;
  } else if (head_.length == 0 && offset + out.size() <= kWindowSize) {
    if (!Fill(head_, 0)) {
      return false;
    }
    from = &head_;
  } else {
    // From the read on, so the tree entries that follow it come with it; near the end of the
    // file the window starts early enough to stay full.
    const std::uint64_t start =
        std::min<std::uint64_t>(offset, size_ - std::min<std::uint64_t>(size_, kWindowSize));
    if (!Fill(moving_, start)) {
      return false;
    }
    from = &moving_;
  }
  if (!from->Holds(offset, out.size())) {
    return false;  // the file shrank since it was opened
  }
  std::memcpy(out.data(), from->bytes.data() + (offset - from->offset), out.size());
  return true;
}

bool FileSource::Fill(Window& window, std::uint64_t offset) const {
  window.offset = offset;
  window.length = 0;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size_ - offset));
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t got =
        ::pread(fd_, window.bytes.data() + done, wanted - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;  // the file shrank: keep what there is
    }
    done += static_cast<std::size_t>(got);
  }
  window.length = done;
  return true;
}

bool FileSource::ReadFile(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;  // error, or the file shrank since it was opened
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace win32
