// The Copy button's report as the clipboard receives it: the in-process clipboard of the
// offscreen platform, read back as Unicode. Main_test covers two presses and a long report.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include "support/main_window.h"

namespace tamsel_test {
namespace {

class ClipboardReportTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The offscreen clipboard keeps its text from one test to the next.
    QGuiApplication::clipboard()->clear();
    main_->Show();
  }

  void PressCopy() { QTest::mouseClick(main_->CC->Widget(), Qt::LeftButton); }

  static QString Clipboard() { return QGuiApplication::clipboard()->text(); }
};

TEST_F(ClipboardReportTest, AfterTheAnalysisOfWindows98) {
  PressCopy();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasFormat("text/plain"));
  EXPECT_EQ(Clipboard().toUtf8().toStdString(), "OS: Windows98\r\nWinsock: 2.2\r\nDUN: Win98\r\n");
}

TEST_F(ClipboardReportTest, TypedEditIsCopiedAsShown) {
  auto* edit = qobject_cast<QLineEdit*>(main_->WV->Widget());
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  // Typed key by key; QTest::keyClicks knows only ASCII.
  for (const QChar ch : QString::fromUtf8("2.2 ©’é")) {
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
  PressCopy();
  EXPECT_EQ(Clipboard(), QString::fromUtf8("OS: Windows98\r\nWinsock: 2.2 ©’é\r\nDUN: Win98\r\n"));
}

struct FieldCase {
  const char* name;
  std::string dun_ansi;  // set as the program sets a field: ANSI, code page 1252
  QString expected_dun_line;
};

class ClipboardReportFieldTest : public ClipboardReportTest,
                                 public testing::WithParamInterface<FieldCase> {};

TEST_P(ClipboardReportFieldTest, ArrivesAsUnicode) {
  const FieldCase& c = GetParam();
  main_->DUN->SetText(c.dun_ansi);
  PressCopy();
  EXPECT_EQ(Clipboard(), "OS: Windows98\r\nWinsock: 2.2\r\n" + c.expected_dun_line);
}

INSTANTIATE_TEST_SUITE_P(Fields, ClipboardReportFieldTest,
                         testing::Values(FieldCase{"EmptyFieldKeepsItsLabelAndLineEnd", "",
                                                   "DUN: \r\n"},
                                         FieldCase{"CodePage1252", "\xA9 \x92 \xE9 \x80 \x99",
                                                   QString::fromUtf8("DUN: © ’ é € ™\r\n")}),
                         [](const testing::TestParamInfo<FieldCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace tamsel_test
