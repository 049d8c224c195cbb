// One QApplication for a whole Qt test executable, made before the first test and gone after
// the last, through a GoogleTest environment (the executable keeps GoogleTest's own main).
// Compiled into each Qt test executable itself: from a library, nothing would pull it in.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace {

class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // CTest sets it; a run by hand gets the same headless platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { application_.reset(); }

 private:
  static inline char name_[] = "tamsel-qt-tests";
  static inline char* argv_[] = {name_, nullptr};
  static inline int argc_ = 1;
  std::unique_ptr<QApplication> application_;
};

const testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
