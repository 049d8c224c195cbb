// Fuzzes the form-description parser: any text either parses or fails with a line inside the
// text. A parsed tree is written back out in the format's own syntax and parsed again; the
// second tree must equal the first, so a lexer that loses or invents a character shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/vcl/core/form_parser.h"

namespace {

void Indent(std::string& out, std::size_t depth) {
  out.append(2 * depth, ' ');
}

// Every byte a #nnn code except plain printable ASCII, so the written text is one line.
void WriteString(std::string& out, std::string_view text) {
  out += "''";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\'') {
      out.insert(out.size() - 1, 1, c);
    } else {
      out += '#' + std::to_string(byte) + "''";
    }
  }
}

void WriteValue(std::string& out, const vcl::PropertyValue& value) {
  switch (value.kind) {
    case vcl::PropertyValue::Kind::Integer:
      out += std::to_string(value.integer);
      return;
    case vcl::PropertyValue::Kind::String:
      WriteString(out, value.text);
      return;
    case vcl::PropertyValue::Kind::Identifier:
      out += value.text;
      return;
    case vcl::PropertyValue::Kind::Set:
      out += '[';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        out += (i == 0 ? "" : ", ") + value.items[i];
      }
      out += ']';
      return;
  }
}

void WriteObject(std::string& out, const vcl::FormObject& object, std::size_t depth) {
  Indent(out, depth);
  out += "object " + object.name + ": " + object.class_name + "\n";
  for (const vcl::FormProperty& property : object.properties) {
    Indent(out, depth + 1);
    out += property.name + " = ";
    WriteValue(out, property.value);
    out += '\n';
  }
  for (const vcl::FormObject& child : object.children) {
    WriteObject(out, child, depth + 1);
  }
  Indent(out, depth);
  out += "end\n";
}

bool SameValue(const vcl::PropertyValue& a, const vcl::PropertyValue& b) {
  return a.kind == b.kind && a.integer == b.integer && a.text == b.text && a.items == b.items;
}

bool SameTree(const vcl::FormObject& a, const vcl::FormObject& b) {
  if (a.name != b.name || a.class_name != b.class_name ||
      a.properties.size() != b.properties.size() || a.children.size() != b.children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.properties.size(); ++i) {
    if (a.properties[i].name != b.properties[i].name ||
        !SameValue(a.properties[i].value, b.properties[i].value)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!SameTree(a.children[i], b.children[i])) {
      return false;
    }
  }
  return true;
}

// Lines count from 1, never past the text's last line, and never go back: an object starts
// on or after its parent's line, its properties on or after it.
void CheckLines(const vcl::FormObject& object, std::size_t depth, int first, int last) {
  if (depth > vcl::kMaxFormDepth || object.line < first || object.line > last ||
      object.name.empty() || object.class_name.empty()) {
    std::abort();
  }
  int previous = object.line;
  for (const vcl::FormProperty& property : object.properties) {
    if (property.line < previous || property.line > last || property.name.empty()) {
      std::abort();
    }
    previous = property.line;
  }
  for (const vcl::FormObject& child : object.children) {
    CheckLines(child, depth + 1, object.line, last);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (const char c : text) {
    lines += c == '\n' ? 1 : 0;
  }
  const auto parsed = vcl::ParseForm(text);
  if (!parsed) {
    if (parsed.error().line < 1 || parsed.error().line > lines || parsed.error().message.empty()) {
      std::abort();
    }
    return 0;
  }
  CheckLines(*parsed, 1, 1, lines);
  std::string written;
  WriteObject(written, *parsed, 0);
  const auto again = vcl::ParseForm(written);
  if (!again || !SameTree(*parsed, *again)) {
    std::abort();
  }
  return 0;
}
