// The application object: its message loop and its default handling of exceptions.
#include "platform/vcl/application/TApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/core/exceptions.h"
#include "support/vcl/test_form.h"

namespace vcl_test {
namespace {

using testing::HasSubstr;

// Catches what reaches the application's default handling, in place of the message box.
class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    vcl::Application->OnException = [this](vcl::TObject* Sender, const std::exception& E) {
      senders.push_back(Sender);
      messages.push_back(E.what());
    };
  }
  // The application object outlives each fixture, and the handler captures `this`; left set, it
  // would write into a destroyed test's vectors. The default-handling test below also needs it
  // empty.
  void TearDown() override { vcl::Application->OnException = nullptr; }

  // Filled in step with `messages`: index i in both belongs to the same exception.
  std::vector<vcl::TObject*> senders;
  std::vector<std::string> messages;
};

TEST_F(ApplicationTest, ExceptionInOnShowReachesTheHandlerAndTheWindowStillShows) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->on_show = [] { throw vcl::Exception("analysis failed"); };
  form->Show();
  EXPECT_THAT(messages, testing::ElementsAre("analysis failed"));
  EXPECT_THAT(senders, testing::ElementsAre(form.get()));
  EXPECT_TRUE(form->Widget()->isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
  // The rest of the show went on: the focus is on the first control.
  EXPECT_EQ(form->ActiveControl(), form->Button1);
}

TEST_F(ApplicationTest, ExceptionInOnClickReachesTheHandler) {
  auto form = std::make_unique<TTestForm>(nullptr);
  // A plain `std::runtime_error`, not a `vcl::Exception`: the handler takes `std::exception`, so
  // errors from outside the VCL classes must arrive too.
  form->CC->OnClick = [](vcl::TObject*) { throw std::runtime_error("clipboard busy"); };
  form->CC->Click();
  EXPECT_THAT(messages, testing::ElementsAre("clipboard busy"));
  EXPECT_THAT(senders, testing::ElementsAre(form->CC));
}

TEST_F(ApplicationTest, FormThatCannotBeReadIsReportedAndLeftNull) {
  struct TBrokenForm : TTestForm {
    explicit TBrokenForm(vcl::TComponent* AOwner)
        : TTestForm(AOwner, "object TestForm: TTestForm\n  Caption = 'x'\n  Bogus = 1\nend\n") {}
  };
  // A non-null start value, never dereferenced, so that the null seen afterwards can only have
  // been written by `CreateForm`.
  TBrokenForm* form = reinterpret_cast<TBrokenForm*>(1);
  vcl::Application->CreateForm(form);
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(vcl::Application->MainForm(), nullptr);
  EXPECT_TRUE(vcl::Application->Components().empty());
  // Fatal on mismatch, because `messages[0]` is indexed next.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], HasSubstr("line 3"));
  EXPECT_THAT(messages[0], HasSubstr("Bogus"));
  // With no main form the loop does not run.
  vcl::Application->Run();
}

TEST_F(ApplicationTest, ClosingTheMainFormEndsRun) {
  TTestForm* main = nullptr;
  TTestForm* second = nullptr;
  vcl::Application->CreateForm(main);
  vcl::Application->CreateForm(second);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(vcl::Application->MainForm(), main);

  std::vector<std::string> seen;
  // Run shows the main form, whose OnShow runs before the loop; Enter then clicks Ok.
  main->Button1->OnClick = [&](vcl::TObject*) { main->Close(); };
  main->on_show = [&] {
    // A zero timer fires only once events are processed, so this body runs after OnShow has
    // returned and the form is up. Pressing the key directly in OnShow would close the form before
    // the loop had started.
    QTimer::singleShot(0, [&] {
      seen.push_back(main->Widget()->isVisible() ? "visible" : "hidden");
      QTest::keyClick(main->Widget(), Qt::Key_Return);
    });
  };
  vcl::Application->Run();
  EXPECT_THAT(seen, testing::ElementsAre("visible"));
  // Run destroyed its forms before returning.
  EXPECT_TRUE(vcl::Application->Components().empty());
  // `main` and `second` dangle by now, so only the application's own state is examined.
  EXPECT_EQ(vcl::Application->MainForm(), nullptr);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ApplicationTest, MainFormClosedDuringItsOnShowEndsRunAtOnce) {
  TTestForm* main = nullptr;
  vcl::Application->CreateForm(main);
  ASSERT_NE(main, nullptr);
  // Closes before the loop has begun; if Run entered the loop regardless, nothing would be left to
  // end it and the test would hang.
  main->on_show = [&] { main->Close(); };
  vcl::Application->Run();
  EXPECT_TRUE(vcl::Application->Components().empty());
}

TEST(ApplicationDefaultHandlingTest, ShowsTheMessageInAMessageBoxAndGoesOn) {
  ASSERT_FALSE(vcl::Application->OnException);
  QString shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The box blocks inside `HandleException`, so the poll must run from the box's own event loop;
    // accepting it there lets the call return.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  poll.start(10);
  try {
    throw vcl::EReadError("Error reading form Main.form, line 7: caf\xE9");
  } catch (...) {
    // Only the sender is passed: the exception is the one being handled, so the call has to stay
    // inside the catch block.
    vcl::Application->HandleException(nullptr);
  }
  // The single byte E9 in the thrown text must appear as é, though alone it is not valid UTF-8.
  EXPECT_EQ(shown, QString::fromUtf8("Error reading form Main.form, line 7: café"));
}

}  // namespace
}  // namespace vcl_test
