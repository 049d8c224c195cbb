#include "report/image_magic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/win32/host/file_source.h"
#include "platform/win32/storage/container_formats.h"

namespace tamsel::report {

bool LooksLikeDiskImage(std::string_view head, std::string_view tail) {
  return win32::FormatOf(head, tail).has_value();
}

bool FileLooksLikeDiskImage(int fd) {
  return HeadAndTail(fd).has_value();
}

std::optional<FileBytes> HeadAndTail(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  FileBytes bytes;
  bytes.head.resize(win32::kHeadBytes);
  const ssize_t head_size = ::pread(fd, bytes.head.data(), bytes.head.size(), 0);
  if (head_size <= 0) {
    return std::nullopt;
  }
  bytes.head.resize(static_cast<std::size_t>(head_size));
  if (static_cast<std::uint64_t>(info.st_size) >= win32::kTailBytes) {
    bytes.tail.resize(win32::kTailBytes);
    const ssize_t tail_size = ::pread(fd, bytes.tail.data(), bytes.tail.size(),
                                      info.st_size - static_cast<off_t>(win32::kTailBytes));
    bytes.tail.resize(tail_size > 0 ? static_cast<std::size_t>(tail_size) : 0);
  }
  bytes.format = win32::FormatOf(bytes.head, bytes.tail);
  if (!bytes.format) {
    return std::nullopt;
  }
  if (bytes.format == win32::Format::kVhdx) {
    if (auto file = win32::FileSource::Adopt(::fcntl(fd, F_DUPFD_CLOEXEC, 0))) {
      if (const auto locator = win32::VhdxParentLocator(**file)) {
        bytes.parent_candidates = win32::VhdxParentCandidates(*locator);
      }
    }
  }
  return bytes;
}

}  // namespace tamsel::report
