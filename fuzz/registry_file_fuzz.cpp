// Fuzzes the reader of Wine's registry files: any text either reads or fails with a line inside
// the text. What was kept is written back in Wine's syntax (every value as a hex list, every
// unit of a name escaped as the writer would) and read again; it must come back the same, so
// a decoder that loses or invents a unit shows. The configured version is then taken from the
// file in both roles, user.reg and system.reg.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win32/wine/registry_file.h"
#include "platform/win32/wine/wine_version.h"

namespace {

constexpr std::string_view kKeys[] = {
    "Software\\Wine",
    "Software\\Microsoft\\Windows NT\\CurrentVersion",
    "Software\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion",
    "Software\\Microsoft\\Windows\\CurrentVersion",
    "a",
    "",
};

void WriteEscaped(std::string& out, std::u16string_view text, char close) {
  for (const char16_t unit : text) {
    char buffer[8];
    if (unit > 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%04x", static_cast<unsigned>(unit));
      out += buffer;
    } else if (unit < 0x20) {
      std::snprintf(buffer, sizeof buffer, "\\%03o", static_cast<unsigned>(unit));
      out += buffer;
    } else {
      const char c = static_cast<char>(unit);
      if (c == '\\' || c == close || (close == ']' && c == '[')) {
        out += '\\';
      }
      out += c;
    }
  }
}

std::string Written(const win32::RegistryFile& file) {
  std::string out = "WINE REGISTRY Version 2\n";
  if (!file.arch().empty()) {
    out += "#arch=" + file.arch() + "\n";
  }
  for (const win32::RegistryKey& key : file.keys()) {
    out += "\n[";
    WriteEscaped(out, key.path, ']');
    out += "] 0\n";
    for (const win32::RegistryValue& value : key.values) {
      if (value.name.empty()) {
        out += '@';
      } else {
        out += '"';
        WriteEscaped(out, value.name, '"');
        out += '"';
      }
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "=hex(%x):", static_cast<unsigned>(value.type));
      out += buffer;
      for (std::size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", value.data[i]);
        out += buffer;
        if (i + 1 < value.data.size()) {
          out += i % 24 == 23 ? ",\\\n  " : ",";
        }
      }
      out += '\n';
    }
  }
  return out;
}

bool Same(const win32::RegistryFile& a, const win32::RegistryFile& b) {
  if (a.arch() != b.arch() || a.keys().size() != b.keys().size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.keys().size(); ++k) {
    const win32::RegistryKey& x = a.keys()[k];
    const win32::RegistryKey& y = b.keys()[k];
    if (x.path != y.path || x.values.size() != y.values.size()) {
      return false;
    }
    for (std::size_t v = 0; v < x.values.size(); ++v) {
      if (x.values[v].name != y.values[v].name || x.values[v].type != y.values[v].type ||
          x.values[v].data != y.values[v].data) {
        return false;
      }
    }
  }
  return true;
}

void CheckVersion(const std::optional<win32::WindowsVersion>& version) {
  if (version && version->csd.size() > 127) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (const char c : text) {
    lines += c == '\n' ? 1 : 0;
  }
  const auto file = win32::RegistryFile::Parse(text, kKeys);
  if (!file) {
    if (file.error().line > lines || file.error().error == win32::RegistryError::kNone) {
      std::abort();
    }
    return 0;
  }
  std::size_t kept = 0;
  for (const win32::RegistryKey& key : file->keys()) {
    kept += key.values.size();
  }
  if (kept > win32::RegistryFile::kMaxKeptValues) {
    std::abort();
  }
  const auto again = win32::RegistryFile::Parse(Written(*file), kKeys);
  if (!again || !Same(*file, *again)) {
    std::abort();
  }
  CheckVersion(win32::ConfiguredVersion(&*file, nullptr));
  CheckVersion(win32::ConfiguredVersion(nullptr, &*file));
  return 0;
}
