// A regular file read with pread, range by range. Opening never blocks and never accepts
// anything but a regular file, so a FIFO, a directory or a device has no bytes at once.
#pragma once

#include <filesystem>
#include "platform/win32/expected.h"

#include "platform/win32/byte_source.h"

namespace win32 {

enum class OpenError { kCannotOpen, kNotRegularFile };

class FileSource final : public ByteSource {
 public:
  static Expected<FileSource, OpenError> Open(const std::filesystem::path& path);

  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  FileSource(const FileSource&) = delete;
  ~FileSource() override;

  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace win32
