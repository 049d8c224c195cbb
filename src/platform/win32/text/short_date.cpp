#include "platform/win32/text/short_date.h"

#include <langinfo.h>

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/win32/text/code_page.h"

namespace win32 {

std::string ShortDateFromStamp(std::uint32_t stamp) {
  const unsigned date = stamp >> 16;
  const std::chrono::year_month_day ymd{std::chrono::year{1980 + static_cast<int>(date >> 9)},
                                        std::chrono::month{(date >> 5) & 0xFu},
                                        std::chrono::day{date & 0x1Fu}};
  if (!ymd.ok()) {
    return "?";
  }
  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  // Some locales' "%x" names the weekday.
  tm.tm_wday = static_cast<int>(std::chrono::weekday{std::chrono::sys_days{ymd}}.c_encoding());
  tm.tm_yday = static_cast<int>(
      (std::chrono::sys_days{ymd} - std::chrono::sys_days{ymd.year() / 1 / 1}).count());
  std::array<char, 128> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%x", &tm);
  if (length == 0) {
    return "?";
  }
  const std::string date_text(text.data(), length);
  // The system's texts are code page 1252; a UTF-8 locale may write month names or era marks.
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? AnsiFromUtf8(date_text) : date_text;
}

}  // namespace win32
