#include "json_text.h"

#include <cstdio>

namespace tamsel::tools {

namespace {

bool NeedsEscape(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

void AppendEscape(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    }
  }
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  // Runs that need no escape are copied whole: most strings are one such run.
  std::size_t run = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (NeedsEscape(utf8[i])) {
      out.append(utf8, run, i - run);
      AppendEscape(out, utf8[i]);
      run = i + 1;
    }
  }
  out.append(utf8, run, utf8.size() - run);
  out += '"';
  return out;
}

}  // namespace tamsel::tools
