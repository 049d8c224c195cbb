// The MZ stub in front of PE and NE images: its e_lfanew says where the new header starts and
// the signature there says which kind it is.
#pragma once

#include <cstdint>
#include "common/expected.h"

#include "platform/win32/bytes/byte_source.h"
#include "platform/win32/image/resource_fault.h"

namespace win32 {

enum class NewHeaderKind { kPe, kNe };

struct NewHeader {
  NewHeaderKind kind = NewHeaderKind::kPe;
  std::uint32_t offset = 0;  // e_lfanew
};

// kUnknownFormat for anything else: no MZ, e_lfanew outside the file, LE/LX, plain DOS.
common::Expected<NewHeader, ResourceFault> ReadNewHeader(const ByteSource& source);

}  // namespace win32
