// The window as the tests make it: on the demo Windows 98 installation that the build writes,
// not shown until a test shows it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/win32/storage/installation.h"
#include "ui/Main.h"

namespace tamsel_test {

inline constexpr char kWin98Demo[] = TAMSEL_BUILD_DIR "/demo/win98/WINDOWS";

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    auto installation = win32::InstallationAt(kWin98Demo);
    ASSERT_TRUE(installation.has_value()) << "no demo installation at " << kWin98Demo;
    win32::UseInstallation(std::move(installation));
    main_ = std::make_unique<tamsel::TMain>(nullptr);
  }
  void TearDown() override { win32::UseInstallation(std::nullopt); }

  std::unique_ptr<tamsel::TMain> main_;
};

}  // namespace tamsel_test
