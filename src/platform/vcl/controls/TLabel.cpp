#include "platform/vcl/controls/TLabel.h"

#include <array>

#include "platform/vcl/controls/ansi_text.h"
#include "platform/vcl/core/property_conversion.h"
#include "platform/vcl/core/same_text.h"

namespace vcl {
namespace {

constexpr std::array<EnumName<TAlignment>, 3> kAlignments = {{
    {"taLeftJustify", TAlignment::taLeftJustify},
    {"taRightJustify", TAlignment::taRightJustify},
    {"taCenter", TAlignment::taCenter},
}};

constexpr std::array<EnumName<TTextLayout>, 3> kLayouts = {{
    {"tlTop", TTextLayout::tlTop},
    {"tlCenter", TTextLayout::tlCenter},
    {"tlBottom", TTextLayout::tlBottom},
}};

}  // namespace

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new QLabel, false) {
  // Plain text: the caption is never read as markup.
  Label()->setTextFormat(Qt::PlainText);
  SetBounds(0, 0, 65, 13);
  ApplyAlignment();
}

QLabel* TLabel::Label() const {
  return static_cast<QLabel*>(Widget());
}

void TLabel::SetCaption(std::string value) {
  caption_ = std::move(value);
  ApplyText();
}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  ApplyAlignment();
}

void TLabel::SetLayout(TTextLayout value) {
  layout_ = value;
  ApplyAlignment();
}

void TLabel::SetAutoSize(bool value) {
  auto_size_ = value;
  AdjustSize();
}

void TLabel::SetWordWrap(bool value) {
  word_wrap_ = value;
  if (Label() != nullptr) {
    Label()->setWordWrap(value);
  }
  AdjustSize();
}

void TLabel::SetShowAccelChar(bool value) {
  show_accel_char_ = value;
  ApplyText();
}

void TLabel::ApplyText() {
  if (Label() == nullptr) {
    return;
  }
  std::string shown;
  if (show_accel_char_) {
    for (std::size_t i = 0; i < caption_.size(); ++i) {
      if (caption_[i] == '&' && i + 1 < caption_.size()) {
        ++i;
      }
      shown += caption_[i];
    }
  } else {
    shown = caption_;
  }
  Label()->setText(QStringFromAnsi(shown));
  AdjustSize();
}

void TLabel::ApplyAlignment() {
  if (Label() == nullptr) {
    return;
  }
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (alignment_ == TAlignment::taRightJustify) {
    horizontal = Qt::AlignRight;
  } else if (alignment_ == TAlignment::taCenter) {
    horizontal = Qt::AlignHCenter;
  }
  Qt::Alignment vertical = Qt::AlignTop;
  if (layout_ == TTextLayout::tlCenter) {
    vertical = Qt::AlignVCenter;
  } else if (layout_ == TTextLayout::tlBottom) {
    vertical = Qt::AlignBottom;
  }
  Label()->setAlignment(horizontal | vertical);
}

void TLabel::ApplyAppearance() {
  TControl::ApplyAppearance();
  AdjustSize();
}

void TLabel::AdjustSize() {
  if (!auto_size_ || Label() == nullptr) {
    return;
  }
  if (word_wrap_) {
    SetHeight(Label()->heightForWidth(Width()));
  } else {
    const QSize hint = Label()->sizeHint();
    SetBounds(Left(), Top(), hint.width(), hint.height());
  }
}

namespace {

constexpr PublishedProperty<TLabel> kProperties[] = {
    {"Caption", kStringKind, String<&TLabel::SetCaption>},
    {"Alignment", "taLeftJustify, taRightJustify or taCenter",
     Enum<&TLabel::SetAlignment, kAlignments>},
    {"Layout", "tlTop, tlCenter or tlBottom", Enum<&TLabel::SetLayout, kLayouts>},
    {"AutoSize", kBooleanKind, Bool<&TLabel::SetAutoSize>},
    {"WordWrap", kBooleanKind, Bool<&TLabel::SetWordWrap>},
    {"ShowAccelChar", kBooleanKind, Bool<&TLabel::SetShowAccelChar>},
    // A QLabel paints no background of its own anyway.
    {"Transparent", kBooleanKind, IgnoredBool<TLabel>},
};

}  // namespace

PropertyResult TLabel::SetPublishedProperty(std::string_view property, const PropertyValue& value) {
  const PropertyResult result = SetFromTable<TLabel>(kProperties, *this, property, value);
  return result.Known() ? result : TControl::SetPublishedProperty(property, value);
}

}  // namespace vcl
