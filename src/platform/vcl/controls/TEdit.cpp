#include "platform/vcl/controls/TEdit.h"

#include "platform/vcl/controls/ansi_text.h"
#include "platform/vcl/core/property_conversion.h"
#include "platform/vcl/core/same_text.h"

namespace vcl {

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner, new QLineEdit, true) {
  SetBounds(0, 0, 121, 21);
}

QLineEdit* TEdit::Edit() const {
  return static_cast<QLineEdit*>(Widget());
}

std::string TEdit::Text() const {
  return Edit() != nullptr ? AnsiFromQString(Edit()->text()) : std::string();
}

void TEdit::SetText(const std::string& value) {
  if (Edit() != nullptr) {
    Edit()->setText(QStringFromAnsi(value));
    // QLineEdit leaves the cursor at the end, scrolled to show it; an edit control on the
    // platform shows text set into it from its first character.
    Edit()->setCursorPosition(0);
  }
}

bool TEdit::ReadOnly() const {
  return Edit() != nullptr && Edit()->isReadOnly();
}

void TEdit::SetReadOnly(bool value) {
  if (Edit() != nullptr) {
    Edit()->setReadOnly(value);
  }
}

void TEdit::SetMaxLength(int value) {
  max_length_ = value < 0 ? 0 : value;
  if (Edit() != nullptr) {
    // 32767 is QLineEdit's own default limit.
    Edit()->setMaxLength(max_length_ == 0 ? 32767 : max_length_);
  }
}

namespace {

constexpr PublishedProperty<TEdit> kProperties[] = {
    {"Text", kStringKind, String<&TEdit::SetText>},
    {"ReadOnly", kBooleanKind, Bool<&TEdit::SetReadOnly>},
    {"MaxLength", kCountKind, Count<&TEdit::SetMaxLength>},
};

}  // namespace

PropertyResult TEdit::SetPublishedProperty(std::string_view property, const PropertyValue& value) {
  const PropertyResult result = SetFromTable<TEdit>(kProperties, *this, property, value);
  return result.Known() ? result : TControl::SetPublishedProperty(property, value);
}

}  // namespace vcl
