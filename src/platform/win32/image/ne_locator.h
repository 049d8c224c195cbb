// Finds the version resource of a 16-bit Windows NE image: type 0x8010 (RT_VERSION with the
// integer bit), ID 0x8001, in the resource table at e_lfanew + ne_rsrctab. OS/2 images use
// another resource scheme and are not read.
#pragma once

#include "platform/win32/bytes/byte_source.h"
#include "platform/win32/image/resource_fault.h"

namespace win32 {

LocateResult LocateNeVersionResource(const ByteSource& source);

}  // namespace win32
