// The MS-DOS date of a stamp: the one place that says which stamps hold a day.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace win32 {

// The date in the stamp's high word (bits 15-9 years since 1980, 8-5 month, 4-0 day); nullopt
// when it names no day: the start value 0, the failure value 0xFFFFFFFF, a month or day of 0,
// a month past 12 or a day past the month's end (February 29 only in leap years).
std::optional<std::chrono::year_month_day> DosDate(std::uint32_t stamp);

}  // namespace win32
