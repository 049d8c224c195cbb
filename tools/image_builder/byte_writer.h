// Appends little-endian fields to a byte buffer. The builders lay out every structure
// field by field through it, so no struct is ever copied into the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image_builder/image_builder.h"

namespace tamsel::build {

class ByteWriter {
 public:
  explicit ByteWriter(Bytes& out) : out_(out) {}

  std::size_t size() const { return out_.size(); }

  void Byte(std::uint8_t value) { out_.push_back(value); }
  void Word(std::uint16_t value) {
    Byte(static_cast<std::uint8_t>(value));
    Byte(static_cast<std::uint8_t>(value >> 8));
  }
  void Dword(std::uint32_t value) {
    Word(static_cast<std::uint16_t>(value));
    Word(static_cast<std::uint16_t>(value >> 16));
  }
  void Qword(std::uint64_t value) {
    Dword(static_cast<std::uint32_t>(value));
    Dword(static_cast<std::uint32_t>(value >> 32));
  }
  void Raw(std::string_view text) {
    for (char c : text) {
      Byte(static_cast<std::uint8_t>(c));
    }
  }
  void Raw(const Bytes& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void Zeros(std::size_t count) { out_.resize(out_.size() + count, 0); }
  // Zero-fills up to the next multiple of `alignment`, measured from the buffer's start.
  void AlignTo(std::size_t alignment) { Zeros(PaddingTo(out_.size(), alignment)); }
  void ZeroFillTo(std::size_t offset) {
    if (offset > out_.size()) {
      Zeros(offset - out_.size());
    }
  }

  static std::size_t PaddingTo(std::size_t offset, std::size_t alignment) {
    std::size_t rest = offset % alignment;
    return rest == 0 ? 0 : alignment - rest;
  }
  static std::size_t AlignUp(std::size_t offset, std::size_t alignment) {
    return offset + PaddingTo(offset, alignment);
  }

 private:
  Bytes& out_;
};

// Pads `bytes` with zeros to exactly `total_size` (0: leave as laid out); a layout that
// is already longer is a mistake in the caller's fixture, so it throws.
void PadToTotalSize(Bytes& bytes, std::size_t total_size, const char* what);

}  // namespace tamsel::build
