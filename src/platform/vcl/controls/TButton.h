// A push button. Its caption marks its access key with '&' ("&Ok"); Default makes Enter click
// it and Cancel makes Esc click it, both handled by the form it stands on.
#pragma once

#include <QChar>
#include <QPushButton>
#include <string>

#include "platform/vcl/controls/TControl.h"

namespace vcl {

class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner);

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value);
  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int value) { modal_result_ = value; }

  // As a click with the mouse, and as the button's access key: OnClick runs now, if the
  // button is enabled. The focus stays where it is.
  void Click();
  // The character after the caption's single '&', upper case; null when there is none.
  QChar Accelerator() const;

  TNotifyEvent OnClick;

  PropertyResult SetPublishedProperty(std::string_view property,
                                      const PropertyValue& value) override;
  TNotifyEvent* PublishedEvent(std::string_view name) override;

 private:
  QPushButton* Button() const;

  std::string caption_;
  bool default_ = false;
  bool cancel_ = false;
  int modal_result_ = 0;
};

}  // namespace vcl
