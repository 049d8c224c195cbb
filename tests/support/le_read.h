// Little-endian reads for tests that check built bytes; out-of-range offsets throw through
// vector::at, so a wrong offset fails the test instead of reading garbage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "image_builder/image_builder.h"

namespace tamsel::build {

inline std::uint16_t ReadWord(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

inline std::uint32_t ReadDword(const Bytes& bytes, std::size_t offset) {
  return ReadWord(bytes, offset) | (std::uint32_t{ReadWord(bytes, offset + 2)} << 16);
}

inline std::uint64_t ReadQword(const Bytes& bytes, std::size_t offset) {
  return ReadDword(bytes, offset) | (std::uint64_t{ReadDword(bytes, offset + 4)} << 32);
}

inline std::string ReadChars(const Bytes& bytes, std::size_t offset, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += static_cast<char>(bytes.at(offset + i));
  }
  return text;
}

inline Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
  if (offset > bytes.size() || count > bytes.size() - offset) {
    throw std::out_of_range("slice past the end");
  }
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

}  // namespace tamsel::build
