// JSON string literals for the companion tools' --json output.
#pragma once

#include <string>
#include <string_view>

namespace tamsel::tools {

// `utf8` quoted and escaped as a JSON string.
std::string JsonString(std::string_view utf8);

}  // namespace tamsel::tools
