// The caller's buffer behind GetFileVersionInfoA and VerQueryValueA. VerQueryValueA receives no
// buffer size, so the buffer itself must say how much of it may be read and written:
//
//   [0, W)       the version block; the root's wLength is rewritten to
//                W = min(root wLength, bytes copied, buffer size - 4), so no walk leaves it
//   [W, W + 4)   "FE2X" when the buffer holds 2W + 4 bytes, else zeros: the 4 bytes always
//                exist, and only with the tag does the area below exist
//   [W + 4, 2W + 4)  ANSI copies of strings. A 32-bit string whose UTF-16 value starts at
//                block offset pos is converted to W + 4 + pos (where Windows puts it); a 16-bit
//                string that has no NUL inside its node is copied, terminated, to W + pos.
//                Each copy is no longer than the value it comes from (plus its NUL, which the
//                at least 8 bytes of node header before every value make room for), so copies
//                of different values never overlap and stay below 2W + 4.
//
// Everything after the copied bytes is zeroed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/win32/image/resource_fault.h"

namespace win32 {

inline constexpr std::size_t kMinVersionBuffer = 6;  // the root's wLength and the 4-byte tag

// What GetFileVersionInfoSizeA asks for: 2L + 4 (room for the block and its ANSI copies);
// for NE also at least (L - 52) * 4, as Windows asks, never computed below 52 bytes.
std::uint32_t VersionBufferSize(const ResourceLocation& location);

// Lays the resource out in `buffer` as above; false (nothing written) when the buffer is
// smaller than kMinVersionBuffer or the resource has no root length of at least 2.
bool FillVersionBuffer(std::span<const std::uint8_t> resource, std::span<std::uint8_t> buffer);

struct QueryAnswer {
  void* value = nullptr;
  unsigned length = 0;
};

// The value at `path` in a buffer laid out by FillVersionBuffer, or nullopt when the path is
// absent (or a string needs the copy area and the buffer has none).
std::optional<QueryAnswer> QueryVersionBuffer(void* buffer, std::string_view path);

}  // namespace win32
