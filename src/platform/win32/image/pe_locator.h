// Finds the version resource of a PE32 or PE32+ image: type 16, name ID 1, language 0x0000,
// else 0x0409, else the first, through the resource directory that data directory #2 names.
#pragma once

#include "platform/win32/bytes/byte_source.h"
#include "platform/win32/image/resource_fault.h"

namespace win32 {

LocateResult LocatePeVersionResource(const ByteSource& source);

}  // namespace win32
