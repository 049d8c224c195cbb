// The date of an MS-DOS stamp in the user's short date format.
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

// The stamp's DosDate (dos_date.h) as the host locale writes a short date (strftime "%x" under
// LC_TIME, read in LC_TIME's code set), in code page 1252 with '?' for what it cannot hold.
// "?" when the stamp holds no valid date.
std::string ShortDateFromStamp(std::uint32_t stamp);

}  // namespace win32
