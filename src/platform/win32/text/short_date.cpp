#include "platform/win32/text/short_date.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/win32/text/code_page.h"
#include "platform/win32/text/dos_date.h"

namespace win32 {

namespace {

// strftime writes LC_TIME's texts in LC_TIME's code set, which need not be LC_CTYPE's
// (LANG=C LC_TIME=ja_JP.UTF-8): nl_langinfo(CODESET) would name the wrong one. glibc keeps the
// code set with each category; asking it beats building a locale from LC_TIME's name, which
// allocates each time and, with LOCPATH set, leaks in glibc's newlocale.
std::string TimeCodeSet() {
  return nl_langinfo(_NL_TIME_CODESET);
}

// `text` in `code_set` as UTF-8; a byte that is no character there becomes '?'.
std::string Utf8FromCodeSet(std::string_view text, const std::string& code_set) {
  const iconv_t convert = ::iconv_open("UTF-8", code_set.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) {
    std::string ascii(text);
    std::replace_if(
        ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; },
        '?');
    return ascii;
  }
  std::string out;
  std::string input(text);
  char* in = input.data();
  std::size_t in_left = input.size();
  std::array<char, 256> chunk;
  while (in_left > 0) {
    char* to = chunk.data();
    std::size_t to_left = chunk.size();
    const std::size_t done = ::iconv(convert, &in, &in_left, &to, &to_left);
    out.append(chunk.data(), chunk.size() - to_left);
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ: skip the byte; EINVAL: a sequence cut short at the end, the same.
      out += '?';
      ++in;
      --in_left;
    }
  }
  ::iconv_close(convert);
  return out;
}

}  // namespace

std::string ShortDateFromStamp(std::uint32_t stamp) {
  const std::optional<std::chrono::year_month_day> ymd = DosDate(stamp);
  if (!ymd) {
    return "?";
  }
  const std::chrono::sys_days day{*ymd};
  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd->year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd->month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd->day()));
  // Some locales' "%x" names the weekday.
  tm.tm_wday = static_cast<int>(std::chrono::weekday{day}.c_encoding());
  tm.tm_yday = static_cast<int>((day - std::chrono::sys_days{ymd->year() / 1 / 1}).count());
  std::array<char, 128> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%x", &tm);
  if (length == 0) {
    return "?";
  }
  const std::string_view date_text(text.data(), length);
  if (std::all_of(date_text.begin(), date_text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(date_text);
  }
  // The system's texts are code page 1252: month names or era marks it cannot hold become '?'.
  const std::string code_set = TimeCodeSet();
  return AnsiFromUtf8(code_set == "UTF-8" ? std::string(date_text)
                                          : Utf8FromCodeSet(date_text, code_set));
}

}  // namespace win32
