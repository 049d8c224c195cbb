// ASCII character rules shared by every reader of text formats.
//
// Case folding is the one rule for every name the system compares without regard to case:
// file names on drive C:, version keys, names in form descriptions. Only A-Z fold; bytes and
// units above 0x7F are compared as they are, as Windows' own file systems and readers do for
// the names we meet.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Any character type: char, unsigned bytes or UTF-16 units.
template <class Char>
constexpr Char FoldAscii(Char c) {
  return c >= Char{'A'} && c <= Char{'Z'} ? static_cast<Char>(c - Char{'A'} + Char{'a'}) : c;
}

constexpr bool EqualsFoldedAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

inline std::string FoldedAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    c = FoldAscii(c);
  }
  return folded;
}

// The value of a hexadecimal digit, or -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace common
