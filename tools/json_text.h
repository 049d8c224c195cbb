// The companion tools' --json output: one JSON object a line, through nlohmann-json.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tamsel::tools {

// Keys stay in the order they are added: the order is part of the output's promise.
using JsonObject = nlohmann::ordered_json;

// `object` as one compact line (no spaces, non-ASCII as UTF-8), ending in '\n'. Strings are
// bytes as the host gave them; where they are not UTF-8, each maximal ill-formed sequence
// becomes U+FFFD (one per stray byte, one for a sequence cut short), the Unicode standard's
// recommended practice, so every line is valid UTF-8 JSON and a non-UTF-8 name stays readable.
std::string JsonLine(const JsonObject& object);

}  // namespace tamsel::tools
