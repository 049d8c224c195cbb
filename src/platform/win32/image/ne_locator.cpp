#include "platform/win32/image/ne_locator.h"

#include <algorithm>

#include "platform/win32/bytes/byte_view.h"
#include "platform/win32/image/mz_header.h"

namespace win32 {
namespace {

constexpr std::size_t kNeHeaderSize = 64;
constexpr std::size_t kTypeInfoSize = 8;
constexpr std::size_t kNameInfoSize = 12;
constexpr std::uint16_t kVersionType = 0x8010;
constexpr std::uint16_t kVersionId = 0x8001;
constexpr std::uint8_t kTargetOs2 = 1;
constexpr std::uint16_t kMaxShift = 15;

}  // namespace

LocateResult LocateNeVersionResource(const ByteSource& source) {
  COMMON_TRY(const NewHeader header, ReadNewHeader(source));
  if (header.kind != NewHeaderKind::kNe) {
    return Fault(ResourceError::kUnknownFormat, header.offset);
  }
  const std::uint64_t ne_at = header.offset;
  const auto ne_bytes = ReadRange(source, ne_at, kNeHeaderSize);
  if (!ne_bytes) {
    return Fault(ResourceError::kTruncatedHeader, ne_at);
  }
  const ByteView ne(*ne_bytes);
  if (*ne.U8(0x36) == kTargetOs2) {
    return Fault(ResourceError::kUnsupportedTarget, ne_at + 0x36);
  }
  // Both table offsets are relative to the NE header; the resident-name table follows the
  // resource table, so their distance bounds it (the terminator alone cannot be trusted).
  const std::uint16_t rsrctab = *ne.U16(0x24);
  const std::uint16_t restab = *ne.U16(0x26);
  if (rsrctab == restab) {
    return Fault(ResourceError::kNoResources, ne_at + 0x24);
  }
  if (restab < rsrctab || rsrctab < kNeHeaderSize) {
    return Fault(ResourceError::kBadResourceTable, ne_at + 0x24);
  }
  const std::uint64_t table_at = ne_at + rsrctab;
  const std::uint64_t file_size = source.Size();
  if (table_at >= file_size) {
    return Fault(ResourceError::kBadResourceTable, ne_at + 0x24);
  }
  const std::size_t table_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(restab - rsrctab, file_size - table_at));
  const auto table_bytes = ReadRange(source, table_at, table_size);
  if (!table_bytes || table_size < 2) {
    return Fault(ResourceError::kBadResourceTable, table_at);
  }
  const ByteView table(*table_bytes);
  const std::uint16_t shift = *table.U16(0);
  if (shift > kMaxShift) {
    return Fault(ResourceError::kBadAlignmentShift, table_at);
  }

  // Each TYPEINFO moves on by at least 8 bytes inside a table of at most 64 KiB.
  std::size_t at = 2;
  while (table.Contains(at, 2)) {
    const std::uint16_t type = *table.U16(at);
    if (type == 0) {
      break;
    }
    if (!table.Contains(at, kTypeInfoSize)) {
      break;  // only a type ID before the end: a table cut short, nothing more to find
    }
    const std::size_t count = *table.U16(at + 2);
    const std::size_t entries = at + kTypeInfoSize;
    if (!table.Contains(entries, count * kNameInfoSize)) {
      return Fault(ResourceError::kBadResourceTable, table_at + at);
    }
    for (std::size_t i = 0; type == kVersionType && i < count; ++i) {
      const std::size_t entry = entries + i * kNameInfoSize;
      if (*table.U16(entry + 6) != kVersionId) {
        continue;
      }
      // Offset and length are both in units of 1 << shift; the length is rounded up to the
      // unit, so the root wLength tells the real size.
      const std::uint64_t offset = std::uint64_t{*table.U16(entry)} << shift;
      const std::uint64_t length = std::uint64_t{*table.U16(entry + 2)} << shift;
      if (offset >= file_size || length == 0) {
        return Fault(ResourceError::kDataOutOfBounds, table_at + entry);
      }
      const std::uint64_t size =
          std::min<std::uint64_t>({length, file_size - offset, kMaxVersionResourceSize});
      return ResourceLocation{ImageKind::kNe, offset, static_cast<std::uint32_t>(size)};
    }
    at = entries + count * kNameInfoSize;
  }
  return Fault(ResourceError::kNoVersionResource, table_at);
}

}  // namespace win32
