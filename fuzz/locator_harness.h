// What the three image-reader harnesses share: after locating, read the resource as the
// library would and walk it, so a location that is wrong shows up as a bad read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/win32/bytes/byte_source.h"
#include "platform/win32/image/resource_fault.h"
#include "platform/win32/version/version_block.h"

namespace tamsel::fuzz {

inline void CheckLocation(const win32::ByteSource& source, const win32::LocateResult& found) {
  if (!found) {
    return;
  }
  // A location is inside the source, non-empty and at most 64 KiB, or the reader is wrong.
  if (found->size == 0 || found->size > win32::kMaxVersionResourceSize ||
      found->offset > source.Size() || found->size > source.Size() - found->offset) {
    std::abort();
  }
  const auto bytes = win32::ReadRange(source, found->offset, found->size);
  if (!bytes) {
    std::abort();
  }
  if (const auto block = win32::VersionBlock::Parse(win32::ByteView(*bytes))) {
    (void)block->Find("\\StringFileInfo\\040904E4\\CompanyName");
  }
}

}  // namespace tamsel::fuzz
