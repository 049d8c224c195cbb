// _tamsel: the analysis results record the main window holds, one group per component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamsel {

inline constexpr std::size_t kMaxVersionText = 128;

struct _tamsel {
  std::string WinsockVersion;    // at most kMaxVersionText characters, ANSI
  std::int32_t WinsockSize = 0;  // bytes; -1 when the file could not be opened or measured
  std::uint32_t WinsockAge = 0;  // MS-DOS date (high word) and time (low word); -1 when unread
  std::string DunVersion;
  std::int32_t DunSize = 0;
  std::uint32_t DunAge = 0;
};

// One group of the record, so a single probe serves both components.
struct ComponentGroup {
  std::string& Version;
  std::int32_t& Size;
  std::uint32_t& Age;
};

inline ComponentGroup WinsockGroup(_tamsel& r) {
  return {r.WinsockVersion, r.WinsockSize, r.WinsockAge};
}
inline ComponentGroup DunGroup(_tamsel& r) {
  return {r.DunVersion, r.DunSize, r.DunAge};
}

}  // namespace tamsel
