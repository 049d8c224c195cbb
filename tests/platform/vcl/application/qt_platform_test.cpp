#include "platform/vcl/application/qt_platform.h"

#include <gtest/gtest.h>

namespace vcl {
namespace {

struct PlatformCase {
  const char* name;
  const char* qt_qpa_platform;
  const char* display;
  const char* wayland_display;
  bool has_display;
  const char* platform_to_set;
};

class QtPlatformTest : public testing::TestWithParam<PlatformCase> {};

TEST_P(QtPlatformTest, ChoosesFromTheEnvironment) {
  const PlatformCase& c = GetParam();
  const QtPlatformChoice choice = ChooseQtPlatform(c.qt_qpa_platform, c.display, c.wayland_display);
  EXPECT_EQ(choice.has_display, c.has_display);
  EXPECT_EQ(choice.platform_to_set, c.platform_to_set);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, QtPlatformTest,
    testing::Values(
        PlatformCase{"X11", nullptr, ":0", nullptr, true, "xcb;wayland"},
        PlatformCase{"WaylandPrefersXWayland", nullptr, ":1", "wayland-0", true, "xcb;wayland"},
        PlatformCase{"WaylandOnly", nullptr, nullptr, "wayland-0", true, "xcb;wayland"},
        PlatformCase{"Nothing", nullptr, nullptr, nullptr, false, ""},
        PlatformCase{"EmptyCountsAsUnset", "", "", "", false, ""},
        PlatformCase{"ExplicitOffscreenNeedsNoDisplay", "offscreen", nullptr, nullptr, true, ""},
        PlatformCase{"ExplicitXcbWithoutDisplay", "xcb", nullptr, "wayland-0", false, ""},
        PlatformCase{"ExplicitWaylandEgl", "wayland-egl", nullptr, "wayland-0", true, ""},
        PlatformCase{"ListFallsBackToAnEntryThatRuns", "xcb;offscreen", nullptr, nullptr, true, ""},
        PlatformCase{"PluginOptionsIgnored", "xcb:nograb", ":0", nullptr, true, ""}),
    [](const testing::TestParamInfo<PlatformCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace vcl
