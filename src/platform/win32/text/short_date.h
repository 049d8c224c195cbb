// The date of an MS-DOS stamp in the user's short date format.
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

// The date in the stamp's high word (bits 15-9 years since 1980, 8-5 month, 4-0 day) as the
// host locale writes a short date (strftime "%x" under LC_TIME), in code page 1252. "?" when
// the high word holds no valid date: the start value 0, the failure value 0xFFFFFFFF, a month
// or day of 0, a month past 12 or a day past the month's end.
std::string ShortDateFromStamp(std::uint32_t stamp);

}  // namespace win32
