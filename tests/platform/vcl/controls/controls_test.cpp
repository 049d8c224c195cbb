// Texts through the controls, and who deletes what.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <memory>

#include "platform/vcl/controls/TButton.h"
#include "platform/vcl/controls/TEdit.h"
#include "platform/vcl/controls/TLabel.h"
#include "platform/vcl/controls/TStatusBar.h"
#include "platform/vcl/forms/TForm.h"

namespace vcl {
namespace {

TEST(ControlsTest, EditTextIsAnsiBothWays) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetText("caf\xE9 \x80");
  auto* line = static_cast<QLineEdit*>(edit->Widget());
  EXPECT_EQ(line->text(), QString::fromUtf8("café €"));
  // As the user types it: what 1252 lacks reads back as '?'.
  line->setText(QString::fromUtf8("Ω ü"));
  EXPECT_EQ(edit->Text(), "? \xFC");
}

TEST(ControlsTest, LabelHidesTheAccelCharUnlessToldNot) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetCaption("&File && Edit");
  auto* widget = static_cast<QLabel*>(label->Widget());
  EXPECT_EQ(widget->text(), "File & Edit");
  label->SetShowAccelChar(false);
  EXPECT_EQ(widget->text(), "&File && Edit");
}

TEST(ControlsTest, AutoSizedLabelFitsItsCaption) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetCaption("A rather longer caption");
  EXPECT_EQ(label->Width(), label->Widget()->sizeHint().width());
  label->SetAutoSize(false);
  label->SetWidth(20);
  label->SetCaption("Another long caption");
  EXPECT_EQ(label->Width(), 20);
}

TEST(ControlsTest, StatusBarShowsSimpleTextOnlyAsSimplePanel) {
  TForm form(nullptr);
  auto* bar = new TStatusBar(&form);
  bar->SetParent(&form);
  bar->SetSimpleText("Analyzing system...");
  EXPECT_EQ(bar->ShownText(), "");
  bar->SetSimplePanel(true);
  EXPECT_EQ(bar->ShownText(), "Analyzing system...");
}

TEST(ControlsTest, AccessKeyIsTheLetterAfterASingleAmpersand) {
  TButton button(nullptr);
  for (const auto& [caption, key] :
       {std::pair{"&Ok", u'O'}, {"Save && &quit", u'Q'}, {"No key", u'\0'}, {"Trailing&", u'\0'}}) {
    SCOPED_TRACE(caption);
    button.SetCaption(caption);
    EXPECT_EQ(button.Accelerator(), QChar(key));
  }
}

TEST(ControlsTest, ControlOwnedElsewhereOutlivesTheFormWithoutDoubleDelete) {
  TComponent owner(nullptr);
  auto* button = new TButton(&owner);
  QPointer<QWidget> widget;
  {
    TForm form(nullptr);
    button->SetParent(&form);
    widget = button->Widget();
    EXPECT_EQ(widget->parentWidget(), form.Widget());
  }
  // The form's widget took the button's widget down; the button knows.
  EXPECT_TRUE(widget.isNull());
  EXPECT_EQ(button->Parent(), nullptr);
  EXPECT_EQ(button->Widget(), nullptr);
  button->SetCaption("still safe");
  button->Click();
}

TEST(ControlsTest, DeletingAControlTakesItOffItsForm) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  QPointer<QWidget> widget = edit->Widget();
  delete edit;
  EXPECT_TRUE(widget.isNull());
  ASSERT_EQ(form.Controls().size(), 1u);
  EXPECT_EQ(form.Controls()[0], button);
  EXPECT_EQ(form.Components().size(), 1u);
}

}  // namespace
}  // namespace vcl
