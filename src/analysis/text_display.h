// An AnalysisDisplay over four plain texts, for the tools and the tests. The fields start with
// the placeholders the window's form gives them, so a text the run leaves unset reads as it
// would on the window's first show.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "analysis/analysis_display.h"

namespace tamsel {

class TextDisplay : public AnalysisDisplay {
 public:
  void SetStatusText(const std::string& text) override { status_ = text; }
  std::string StatusText() const override { return status_; }
  void SetFieldText(DisplayField field, const std::string& text) override {
    fields_[Index(field)] = text;
  }
  std::string FieldText(DisplayField field) const override { return fields_[Index(field)]; }

 private:
  static std::size_t Index(DisplayField field) { return static_cast<std::size_t>(field); }

  std::string status_;
  std::array<std::string, 3> fields_{"OSV", "WV", "DUN"};  // in DisplayField order
};

}  // namespace tamsel
