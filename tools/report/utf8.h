// Host names are bytes; JSON and CSV readers want UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tamsel::report {

// `bytes` with each maximal ill-formed subsequence replaced by U+FFFD, as the Unicode
// standard recommends and as nlohmann-json's replace handler does, so a name reads the same in
// both outputs. Valid UTF-8 comes back unchanged.
std::string ValidUtf8(std::string_view bytes);

}  // namespace tamsel::report
