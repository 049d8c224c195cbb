// Where the image readers get their bytes: a file read range by range, or bytes in memory
// (fuzzing, tests). Readers ask only for the ranges they need, never for the whole source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace win32 {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills `out` with the bytes at `offset`; false when they are not all there or the read fails.
  virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// The `length` bytes at `offset`, or nullopt when not all of them exist.
std::optional<std::vector<std::uint8_t>> ReadRange(const ByteSource& source, std::uint64_t offset,
                                                   std::size_t length);
// The same read into the caller's bytes (all of `out`); false when not all of them exist.
bool ReadInto(const ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out);
// The N bytes at `offset` by value: the headers' fixed-size reads need no heap.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ReadFixed(const ByteSource& source,
                                                     std::uint64_t offset) {
  std::array<std::uint8_t, N> bytes;
  if (!ReadInto(source, offset, bytes)) {
    return std::nullopt;
  }
  return bytes;
}

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace win32
