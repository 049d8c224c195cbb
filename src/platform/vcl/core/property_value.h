// A value read from a form description for one published property.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

struct PropertyValue {
  enum class Kind { Integer, String, Identifier, Set };
  Kind kind = Kind::Integer;
  std::int64_t integer = 0;        // Kind::Integer
  std::string text;                // Kind::String (ANSI, quotes removed) or Kind::Identifier
  std::vector<std::string> items;  // Kind::Set: the identifiers between the brackets

  static PropertyValue Integer(std::int64_t v) { return {Kind::Integer, v, {}, {}}; }
  static PropertyValue String(std::string s) { return {Kind::String, 0, std::move(s), {}}; }
  static PropertyValue Identifier(std::string s) { return {Kind::Identifier, 0, std::move(s), {}}; }
  static PropertyValue Set(std::vector<std::string> s) { return {Kind::Set, 0, {}, std::move(s)}; }
};

}  // namespace vcl
