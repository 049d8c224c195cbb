// A status bar (QStatusBar) at its design bounds, showing one simple text in a permanent
// QLabel. It has a place in the tab order but is never a tab stop and never takes the focus.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <string>

#include "platform/vcl/controls/TControl.h"

namespace vcl {

class TStatusBar : public TControl {
 public:
  explicit TStatusBar(TComponent* AOwner);

  const std::string& SimpleText() const { return simple_text_; }
  void SetSimpleText(std::string value);
  // The simple text shows only in simple-panel mode; there is no panel list.
  bool SimplePanel() const { return simple_panel_; }
  void SetSimplePanel(bool value);
  bool SizeGrip() const;
  void SetSizeGrip(bool value);

  // The text the user sees now.
  std::string ShownText() const;

  PropertyResult SetPublishedProperty(std::string_view property,
                                      const PropertyValue& value) override;

 protected:
  Qt::FocusPolicy FocusPolicyFor(bool tab_stop) const override;

 private:
  QStatusBar* Bar() const;
  void ApplyText();

  QPointer<QLabel> label_;
  std::string simple_text_;
  bool simple_panel_ = false;
};

}  // namespace vcl
