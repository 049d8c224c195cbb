// Finds the version block that our own ELF executables carry: a 32-bit version block in the
// section named ".rsrc_version" (ELF32 or ELF64, little-endian).
#pragma once

#include "platform/win32/bytes/byte_source.h"
#include "platform/win32/image/resource_fault.h"

namespace win32 {

LocateResult LocateElfVersionResource(const ByteSource& source);

}  // namespace win32
