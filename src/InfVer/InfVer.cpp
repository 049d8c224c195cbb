#include "InfVer/InfVer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/version/winver.h"

namespace tamsel {

std::string StringTableName(std::uint32_t translation) {
  // The entry prints as code page then language; the table name wants the language first.
  std::array<char, 9> digits{};
  std::snprintf(digits.data(), digits.size(), "%08X", static_cast<unsigned>(translation));
  const std::string hex(digits.data(), 8);
  return hex.substr(4, 4) + hex.substr(0, 4);
}

TInfoVersion::TInfoVersion(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {}

TInfoVersion::~TInfoVersion() = default;

namespace {

constexpr vcl::PublishedProperty<TInfoVersion> kProperties[] = {
    {"FileName", vcl::kStringKind, vcl::String<&TInfoVersion::SetFileName>},
};

}  // namespace

vcl::PropertyResult TInfoVersion::SetPublishedProperty(std::string_view property,
                                                       const vcl::PropertyValue& value) {
  const vcl::PropertyResult result =
      vcl::SetFromTable<TInfoVersion>(kProperties, *this, property, value);
  return result.Known() ? result : vcl::TComponent::SetPublishedProperty(property, value);
}

void TInfoVersion::ClearStrings() {
  for (std::string* s : {&CompanyName_, &FileDescription_, &FileVersion_, &InternalName_,
                         &LegalCopyright_, &OriginalFilename_, &ProductName_, &ProductVersion_}) {
    s->clear();
  }
}

bool TInfoVersion::ReadVersionInfo() {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(FileName_.c_str(), &handle);
  if (size == 0) {
    return false;
  }

  // From here on the file counts as carrying version information. When its strings cannot be
  // read they are cleared rather than kept: keeping them would pass off the previous file's
  // strings as this file's.
  std::vector<unsigned char> buffer(size);
  if (GetFileVersionInfoA(FileName_.c_str(), handle, size, buffer.data()) == FALSE) {
    ClearStrings();
    return true;
  }

  LPVOID translation = nullptr;
  UINT translation_length = 0;
  if (VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &translation,
                     &translation_length) == FALSE ||
      translation_length < sizeof(DWORD)) {
    ClearStrings();
    return true;
  }

  DWORD first_entry = 0;
  std::memcpy(&first_entry, translation, sizeof first_entry);
  const std::string prefix = "\\StringFileInfo\\" + StringTableName(first_entry);

  const std::pair<const char*, std::string*> keys[] = {
      {"\\CompanyName", &CompanyName_},       {"\\FileDescription", &FileDescription_},
      {"\\FileVersion", &FileVersion_},       {"\\InternalName", &InternalName_},
      {"\\LegalCopyright", &LegalCopyright_}, {"\\OriginalFilename", &OriginalFilename_},
      {"\\ProductName", &ProductName_},       {"\\ProductVersion", &ProductVersion_},
  };
  for (const auto& [key, target] : keys) {
    LPVOID value = nullptr;
    UINT length = 0;
    const std::string path = prefix + key;
    if (VerQueryValueA(buffer.data(), path.c_str(), &value, &length) != FALSE && value != nullptr) {
      // The library promises a NUL inside the buffer; stop at its end all the same.
      const auto* text = static_cast<const char*>(value);
      const auto* end = reinterpret_cast<const char*>(buffer.data() + buffer.size());
      if (text >= reinterpret_cast<const char*>(buffer.data()) && text < end) {
        target->assign(text, strnlen(text, static_cast<std::size_t>(end - text)));
      } else {
        target->clear();
      }
    } else {
      target->clear();  // a key this file lacks must not show another file's value
    }
  }
  return true;
}

}  // namespace tamsel
