// A one-line edit field (QLineEdit). Text is ANSI: what the user types that code page 1252
// cannot hold reads back as '?'.
#pragma once

#include <QLineEdit>
#include <string>

#include "platform/vcl/controls/TControl.h"

namespace vcl {

class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* AOwner);

  // The text as it stands, including the user's edits.
  std::string Text() const;
  // Shown from its first character, the cursor before it, however long it is.
  void SetText(const std::string& value);
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  // 0: no limit of ours.
  int MaxLength() const { return max_length_; }
  void SetMaxLength(int value);

  PropertyResult SetPublishedProperty(std::string_view property,
                                      const PropertyValue& value) override;

 private:
  QLineEdit* Edit() const;

  int max_length_ = 0;
};

}  // namespace vcl
