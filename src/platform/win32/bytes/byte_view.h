// The one bounds-checked view over bytes that every parser reads through. A read succeeds only
// when `offset <= size && length <= size - offset`; the test is by length, so no computed end
// can wrap. Values are little-endian numbers copied out of the bytes whatever the host order,
// never structs cast from memory.
// Everything is inline: the walkers call these for every field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace win32 {

// sizeof(T) bytes at `p`, already range-checked, as a little-endian number on any host.
template <typename T>
T LoadLittle(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    value = std::byteswap(value);
  }
  return value;
}

class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  bool Contains(std::size_t offset, std::size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  std::optional<std::uint8_t> U8(std::size_t offset) const {
    if (!Contains(offset, 1)) {
      return std::nullopt;
    }
    return bytes_[offset];
  }
  std::optional<std::uint16_t> U16(std::size_t offset) const {
    if (!Contains(offset, 2)) {
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  std::optional<std::uint32_t> U32(std::size_t offset) const {
    if (!Contains(offset, 4)) {
      return std::nullopt;
    }
    return LoadLittle<std::uint32_t>(bytes_.data() + offset);
  }
  std::optional<std::uint64_t> U64(std::size_t offset) const {
    if (!Contains(offset, 8)) {
      return std::nullopt;
    }
    return LoadLittle<std::uint64_t>(bytes_.data() + offset);
  }

  // The offset of the first all-zero unit of `unit` (1 or 2) bytes at offset, offset + unit,
  // ... that lies wholly before `end`, or nullopt when there is none (or the range is not
  // inside this view). One range check, then a plain scan: the key walks call this per node.
  std::optional<std::size_t> FindZero(std::size_t offset, std::size_t end, std::size_t unit) const {
    if (end < offset || !Contains(offset, end - offset)) {
      return std::nullopt;
    }
    const std::uint8_t* p = bytes_.data();
    if (unit == 1) {
      const void* hit = std::memchr(p + offset, 0, end - offset);
      if (hit == nullptr) {
        return std::nullopt;
      }
      return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
    }
    std::size_t at = offset;
    // Four units at a time while they fit. A lane's top bit survives `(v & 0x7FFF) + 0x7FFF | v`
    // unless the lane is 0, and no lane carries into the next, so the cleared top bits mark
    // exactly the zero units; the lowest is the first.
    constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFu;
    constexpr std::uint64_t kTop = 0x8000800080008000u;
    while (8 <= end - at) {
      const auto word = LoadLittle<std::uint64_t>(p + at);
      const std::uint64_t zero_lanes = ~(((word & kLow15) + kLow15) | word) & kTop;
      if (zero_lanes != 0) {
        return at + static_cast<std::size_t>(std::countr_zero(zero_lanes)) / 16 * 2;
      }
      at += 8;
    }
    for (; unit <= end - at; at += unit) {
      if (p[at] == 0 && p[at + 1] == 0) {
        return at;
      }
    }
    return std::nullopt;
  }

  // The `length` bytes at `offset`, or nullopt when they are not all inside this view.
  std::optional<ByteView> Sub(std::size_t offset, std::size_t length) const {
    if (!Contains(offset, length)) {
      return std::nullopt;
    }
    return ByteView(bytes_.subspan(offset, length));
  }
  // The first min(length, size) bytes.
  ByteView Prefix(std::size_t length) const {
    return ByteView(bytes_.first(length < bytes_.size() ? length : bytes_.size()));
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace win32
