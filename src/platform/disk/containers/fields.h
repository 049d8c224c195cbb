// Big-endian fields of the container headers (VHD, qcow2), through the same bounds-checked view
// as every other read.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "platform/win32/bytes/byte_view.h"

namespace disk {

inline std::optional<std::uint32_t> BigU32(const win32::ByteView& view, std::size_t offset) {
  const auto value = view.U32(offset);
  return value ? std::optional<std::uint32_t>(std::byteswap(*value)) : std::nullopt;
}
inline std::optional<std::uint64_t> BigU64(const win32::ByteView& view, std::size_t offset) {
  const auto value = view.U64(offset);
  return value ? std::optional<std::uint64_t>(std::byteswap(*value)) : std::nullopt;
}

}  // namespace disk
