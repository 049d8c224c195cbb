// A form: a plain top-level QWidget (not a QDialog, whose own key handling differs) that holds
// controls placed at their design bounds, streams itself from its description, and handles
// Enter, Esc and access keys as a dialog on the platform does.
#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QShortcutEvent>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/controls/TControl.h"
#include "platform/vcl/core/notify_event.h"

namespace vcl {

class TButton;
class FormWidget;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// BorderIcons is a mask of these.
enum TBorderIcon : int { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

enum class TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};

class TForm : public TControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value);

  // The window manager draws the frame, outside the design, so a form's Width and Height are
  // its client size, the same as ClientWidth and ClientHeight.
  int ClientWidth() const { return Width(); }
  void SetClientWidth(int value) { SetWidth(value); }
  int ClientHeight() const { return Height(); }
  void SetClientHeight(int value) { SetHeight(value); }

  // bsSingle, bsDialog and the tool windows have a fixed size: minimum = maximum.
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle value);
  int BorderIcons() const { return border_icons_; }
  void SetBorderIcons(int value);
  // Applied when the form is first shown: poDefault and poDefaultPosOnly leave the place to
  // the window manager, poDesigned uses Left and Top, the centred ones centre the window.
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  // Recorded only: the design is at 96 DPI and Qt scales it.
  int PixelsPerInch() const { return pixels_per_inch_; }
  void SetPixelsPerInch(int value) { pixels_per_inch_ = value; }
  int TextHeight() const { return text_height_; }
  void SetTextHeight(int value) { text_height_ = value; }

  void SetVisible(bool value) override;
  // Hides the form; closing the application's main form ends TApplication::Run.
  void Close();

  // The controls standing on the form, in the order they were placed.
  const std::vector<TControl*>& Controls() const { return controls_; }
  // The tab stops in tab order: TabOrder, then the order of placing.
  std::vector<TControl*> TabOrderList() const;
  // The control with the form's focus, or null.
  TControl* ActiveControl() const;

  TNotifyEvent OnShow;

  // Files dragged onto the form (local files of a text/uri-list, as host paths). `can_drop`
  // decides while they are dragged, so a refusal shows in the cursor; `dropped` receives the
  // ones it accepted, through the application's exception handling. Off until called.
  using FileList = std::vector<std::string>;
  void AcceptFiles(std::function<bool(const FileList&)> can_drop,
                   std::function<void(const FileList&)> dropped);

  PropertyResult SetPublishedProperty(std::string_view property,
                                      const PropertyValue& value) override;
  TNotifyEvent* PublishedEvent(std::string_view name) override;

  // Streaming. A derived form publishes its fields and handlers in its constructor, then loads
  // its description; each object of the description fills the field of its name, and each
  // event line binds the handler of that name. Errors raise EReadError.
  template <class T>
  void PublishField(std::string name, T*& field) {
    fields_.push_back({std::move(name), [&field](TComponent* component) {
                         T* typed = dynamic_cast<T*>(component);
                         if (typed != nullptr) {
                           field = typed;
                         }
                         return typed != nullptr;
                       }});
  }
  void PublishHandler(std::string name, TNotifyEvent handler);
  // A description embedded as a Qt resource, e.g. ":/forms/Main.form".
  void LoadForm(const std::string& resource_path);
  // A description held as text; `source` names it in error messages.
  void LoadFormText(std::string_view text, std::string_view source);

  enum class FieldFill { NoField, Filled, WrongClass };
  FieldFill FillField(std::string_view name, TComponent* component);
  const TNotifyEvent* FindHandler(std::string_view name) const;

 protected:
  void ApplyBounds() override;

 private:
  friend class TControl;
  friend class FormWidget;

  struct Field {
    std::string name;
    std::function<bool(TComponent*)> fill;
  };
  struct Handler {
    std::string name;
    TNotifyEvent handler;
  };

  FormWidget* Window() const;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void UpdateTabOrder();
  void ApplyWindowFlags();
  void ApplyPosition();
  bool IsFixedSize() const;

  // The bridges from FormWidget.
  void DoShow();
  void DoClose();
  void DoResize(int width, int height);
  bool DialogKey(QObject* target, QKeyEvent* event);
  bool AccessKey(QObject* target, const QShortcutEvent* event);
  // A drag event on the form or one of its controls; false when the form takes no files.
  bool FileDrag(QEvent* event);

  TButton* ButtonOf(QObject* target) const;
  // The first enabled, visible button in creation order whose flag is set, as Windows picks
  // the one that Enter or Esc clicks.
  TButton* FirstUsableButton(bool (TButton::*marked)() const) const;
  TButton* DefaultButton() const;
  TButton* CancelButton() const;

  std::string caption_;
  TFormBorderStyle border_style_ = TFormBorderStyle::bsSizeable;
  int border_icons_ = biSystemMenu | biMinimize | biMaximize;
  TPosition position_ = TPosition::poDesigned;
  int pixels_per_inch_ = 96;
  int text_height_ = 13;
  bool placed_ = false;
  std::vector<TControl*> controls_;
  std::vector<Field> fields_;
  std::vector<Handler> handlers_;
  std::function<bool(const FileList&)> can_drop_;
  std::function<void(const FileList&)> dropped_;
  std::optional<FileList> drag_files_;  // of the drag now accepted over the form
};

}  // namespace vcl
