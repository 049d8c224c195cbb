// The dialog keys of a form, sent to the focused widget as the window system would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "support/vcl/test_form.h"

namespace vcl_test {
namespace {

std::unique_ptr<TTestForm> ShownForm() {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->Show();
  EXPECT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
  form->events.clear();
  return form;
}

vcl::TControl* ControlNamed(const TTestForm& form, std::string_view name) {
  for (vcl::TControl* control : form.Controls()) {
    if (control->Name() == name) {
      return control;
    }
  }
  return nullptr;
}

struct Key {
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct KeyCase {
  const char* name;
  const char* focus;  // the control that has the focus
  Key key;
  std::vector<std::string> clicks;  // the handlers that run, in order
  Key then = {};                    // a second key, typed right after the first
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class FormKeyTest : public testing::TestWithParam<KeyCase> {};

// Each key's click has happened when the key has been handled, before the next key, and no key
// moves the focus (the button of an access key included).
TEST_P(FormKeyTest, ClicksTheButtonOfTheKeyAtOnceAndKeepsTheFocus) {
  const KeyCase& c = GetParam();
  auto form = ShownForm();
  vcl::TControl* focus = ControlNamed(*form, c.focus);
  ASSERT_NE(focus, nullptr);
  focus->SetFocus();
  ASSERT_EQ(QApplication::focusWidget(), focus->Widget());

  QTest::keyClick(QApplication::focusWidget(), c.key.key, c.key.modifiers);
  if (c.then.key != Qt::Key_unknown) {
    QTest::keyClick(QApplication::focusWidget(), c.then.key, c.then.modifiers);
  }

  EXPECT_EQ(form->events, c.clicks);
  EXPECT_EQ(QApplication::focusWidget(), focus->Widget());
  // Nothing arrives late either.
  QTest::qWait(150);
  EXPECT_EQ(form->events, c.clicks);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FormKeyTest,
    testing::Values(
        KeyCase{"EnterOnDefaultButton", "Button1", {Qt::Key_Return}, {"Button1Click"}},
        KeyCase{"KeypadEnterOnDefaultButton",
                "Button1",
                {Qt::Key_Enter, Qt::KeypadModifier},
                {"Button1Click"}},
        KeyCase{"EnterInEditClicksDefault", "OSV", {Qt::Key_Return}, {"Button1Click"}},
        KeyCase{"EnterOnSecondButtonClicksIt", "CC", {Qt::Key_Return}, {"CCClick"}},
        KeyCase{"EscOnSecondButtonClicksCancel", "CC", {Qt::Key_Escape}, {"Button1Click"}},
        KeyCase{"EscInEditClicksCancel", "DUN", {Qt::Key_Escape}, {"Button1Click"}},
        KeyCase{"ShiftEnterOnDefaultButton", "Button1", {Qt::Key_Return, Qt::ShiftModifier}, {}},
        KeyCase{"CtrlEnterOnDefaultButton", "Button1", {Qt::Key_Return, Qt::ControlModifier}, {}},
        KeyCase{"AltEnterOnDefaultButton", "Button1", {Qt::Key_Return, Qt::AltModifier}, {}},
        KeyCase{"ShiftEnterInEdit", "OSV", {Qt::Key_Return, Qt::ShiftModifier}, {}},
        KeyCase{"CtrlEnterOnSecondButton",
                "CC",
                {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier},
                {}},
        KeyCase{"ShiftEsc", "OSV", {Qt::Key_Escape, Qt::ShiftModifier}, {}},
        KeyCase{"CtrlEsc", "Button1", {Qt::Key_Escape, Qt::ControlModifier}, {}},
        KeyCase{"AltEsc", "CC", {Qt::Key_Escape, Qt::AltModifier}, {}},
        KeyCase{"AltOInEdit", "WV", {Qt::Key_O, Qt::AltModifier}, {"Button1Click"}},
        KeyCase{"AltCOnOtherButton", "Button1", {Qt::Key_C, Qt::AltModifier}, {"CCClick"}},
        KeyCase{"BareCOnButton", "Button1", {Qt::Key_C}, {"CCClick"}},
        KeyCase{"BareOOnButton", "CC", {Qt::Key_O}, {"Button1Click"}},
        KeyCase{"BareCInEditIsText", "OSV", {Qt::Key_C}, {}},
        KeyCase{"CtrlCOnButton", "Button1", {Qt::Key_C, Qt::ControlModifier}, {}},
        // Faults: the access key clicked ~100 ms late, after the keys typed meanwhile, and the
        // bare letter moved the focus to its button, so Enter clicked it again.
        KeyCase{"AltCThenEscCopiesBeforeClosing",
                "Button1",
                {Qt::Key_C, Qt::AltModifier},
                {"CCClick", "Button1Click"},
                {Qt::Key_Escape}},
        KeyCase{"AltCInEditThenLetterIsTypedAfterTheCopy",
                "OSV",
                {Qt::Key_C, Qt::AltModifier},
                {"CCClick"},
                {Qt::Key_X}},
        KeyCase{"BareCThenEnterClicksTheFocusedButton",
                "Button1",
                {Qt::Key_C},
                {"CCClick", "Button1Click"},
                {Qt::Key_Return}}),
    [](const testing::TestParamInfo<KeyCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(FormKeysTest, BareLetterInAnEditIsTyped) {
  auto form = ShownForm();
  form->OSV->SetFocus();
  static_cast<QLineEdit*>(form->OSV->Widget())->end(false);
  QTest::keyClick(form->OSV->Widget(), Qt::Key_C);
  EXPECT_EQ(form->OSV->Text(), "OSVc");
}

TEST(FormKeysTest, FocusStartsOnTheFirstTabStopAndTabCyclesInTabOrder) {
  auto form = ShownForm();
  EXPECT_EQ(form->ActiveControl(), form->Button1);

  // The status bar holds place 4 but is no tab stop; the label has no place at all.
  std::vector<vcl::TControl*> visited;
  for (int i = 0; i < 5; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(form->ActiveControl());
  }
  EXPECT_THAT(visited,
              testing::ElementsAre(form->OSV, form->WV, form->DUN, form->CC, form->Button1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(form->ActiveControl(), form->CC);
}

TEST(FormKeysTest, TabSkipsAControlThatStopsBeingATabStop) {
  auto form = ShownForm();
  form->WV->SetTabStop(false);
  form->OSV->SetFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(form->ActiveControl(), form->DUN);
  // Still reachable by a click.
  EXPECT_EQ(form->WV->Widget()->focusPolicy(), Qt::ClickFocus);
}

}  // namespace
}  // namespace vcl_test
