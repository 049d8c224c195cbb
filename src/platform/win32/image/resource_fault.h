// What the image readers report: where the version resource lies in the file, or why there is
// none. Every error is either "absent" (the file is sound and carries no version resource, or
// is no image we read) or "damaged" (a structure on the way is broken); the error decides which.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/expected.h"

namespace win32 {

enum class ResourceOutcome { kFound, kAbsent, kDamaged };

enum class ResourceError : std::uint8_t {
  kNone,
  // absent
  kCannotOpen,         // no such file, or no permission
  kNotRegularFile,     // directory, FIFO, socket, device
  kUnknownFormat,      // not MZ/PE/NE/ELF (plain DOS, LE/LX, big-endian ELF, ...)
  kUnsupportedTarget,  // NE for OS/2
  kNoResources,        // no resource directory or table, no ELF section headers
  kNoVersionResource,  // no type 16 / ID 1 resource (PE, NE), no .rsrc_version section (ELF)
  // damaged
  kTruncatedHeader,    // a header the format requires is cut off by the end of the file
  kBadOptionalHeader,  // PE optional header magic, size or directory count
  kBadSectionTable,    // section table outside the file
  kRvaNotMapped,       // an RVA outside the file-backed part of every section
  kBadDirectory,       // a resource directory or data entry outside its window
  kBadDirectoryEntry,  // a subdirectory where data belongs, or data where a subdirectory does
  kBadAlignmentShift,  // NE resource alignment shift above 15
  kBadResourceTable,   // NE resource table outside the file or overlapping its header
  kBadStringTable,     // ELF section name table missing or outside the file
  kDataOutOfBounds,    // the resource data starts outside the file or is empty
  kBadVersionBlock,    // the data is no version block (root key or lengths)
};

ResourceOutcome OutcomeOf(ResourceError error);
std::string_view ResourceErrorName(ResourceError error);

// `offset` is the file offset of the structure concerned.
struct ResourceFault {
  ResourceError error = ResourceError::kNone;
  std::uint64_t offset = 0;
  friend bool operator==(const ResourceFault&, const ResourceFault&) = default;
};

// The failure a reader returns: `return Fault(ResourceError::kBadDirectory, at);`.
inline common::Unexpected<ResourceFault> Fault(ResourceError error, std::uint64_t offset) {
  return common::MakeUnexpected(ResourceFault{error, offset});
}

// The version resource's bytes in the file; `size` is already clamped to the file and to
// 64 KiB (no root wLength can say more).
enum class ImageKind { kPe, kNe, kElf };

struct ResourceLocation {
  ImageKind kind = ImageKind::kPe;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  friend bool operator==(const ResourceLocation&, const ResourceLocation&) = default;
};

using LocateResult = common::Expected<ResourceLocation, ResourceFault>;

inline constexpr std::uint32_t kMaxVersionResourceSize = 0x10000;

}  // namespace win32
