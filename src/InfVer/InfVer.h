// TInfoVersion: a non-visual component that reads the string table of a file's version
// resource, through the platform's version library, and holds eight of its standard strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vcl/core/TComponent.h"

namespace tamsel {

// The name of the string table that a translation entry (language in the low word, code page
// in the high word) designates: eight upper-case hex digits, language first ("040904E4").
std::string StringTableName(std::uint32_t translation);

class TInfoVersion : public vcl::TComponent {
 public:
  explicit TInfoVersion(vcl::TComponent* AOwner);
  ~TInfoVersion() override;

  // Published. Writing it stores the text and does nothing else.
  const std::string& FileName() const { return FileName_; }
  void SetFileName(std::string value) { FileName_ = std::move(value); }

  // True when the platform reports version information of non-zero size for FileName.
  bool ReadVersionInfo();

  const std::string& CompanyName() const { return CompanyName_; }
  const std::string& FileDescription() const { return FileDescription_; }
  const std::string& FileVersion() const { return FileVersion_; }
  const std::string& InternalName() const { return InternalName_; }
  const std::string& LegalCopyright() const { return LegalCopyright_; }
  const std::string& OriginalFilename() const { return OriginalFilename_; }
  const std::string& ProductName() const { return ProductName_; }
  const std::string& ProductVersion() const { return ProductVersion_; }

  vcl::PropertyResult SetPublishedProperty(std::string_view property,
                                           const vcl::PropertyValue& value) override;

 private:
  void ClearStrings();

  std::string FileName_;
  std::string CompanyName_;
  std::string FileDescription_;
  std::string FileVersion_;
  std::string InternalName_;
  std::string LegalCopyright_;
  std::string OriginalFilename_;
  std::string ProductName_;
  std::string ProductVersion_;
};

}  // namespace tamsel
