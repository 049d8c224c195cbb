// Where an analysis run writes its four outputs: the status text and the OS, Winsock and DUN
// fields. The main window implements it over its controls; the tools and tests over plain texts.
// Texts are ANSI (code page 1252).
#pragma once

#include <string>

namespace tamsel {

enum class DisplayField { OS, Winsock, Dun };

class AnalysisDisplay {
 public:
  virtual ~AnalysisDisplay() = default;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual std::string StatusText() const = 0;
  virtual void SetFieldText(DisplayField field, const std::string& text) = 0;
  virtual std::string FieldText(DisplayField field) const = 0;
};

}  // namespace tamsel
