#include "platform/vcl/application/qt_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcl {
namespace {

struct PlatformCase {
  const char* name;
  const char* qt_qpa_platform;
  const char* display;
  const char* wayland_display;
  bool has_display;
  const char* platform_to_set;
  const char* displays;  // named when none opens
};

class QtPlatformTest : public testing::TestWithParam<PlatformCase> {};

TEST_P(QtPlatformTest, ChoosesFromTheEnvironment) {
  const PlatformCase& c = GetParam();
  const QtPlatformChoice choice = ChooseQtPlatform(c.qt_qpa_platform, c.display, c.wayland_display);
  EXPECT_EQ(choice.has_display, c.has_display);
  EXPECT_EQ(choice.platform_to_set, c.platform_to_set);
  EXPECT_EQ(choice.fallback_added, !choice.platform_to_set.empty());
  EXPECT_EQ(choice.displays, c.displays);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, QtPlatformTest,
    testing::Values(
        PlatformCase{"X11", nullptr, ":0", nullptr, true, "xcb;wayland;offscreen", ":0"},
        PlatformCase{"WaylandPrefersXWayland", nullptr, ":1", "wayland-0", true,
                     "xcb;wayland;offscreen", ":1 or wayland-0"},
        PlatformCase{"WaylandOnly", nullptr, nullptr, "wayland-0", true, "xcb;wayland;offscreen",
                     "wayland-0"},
        PlatformCase{"Nothing", nullptr, nullptr, nullptr, false, "", ""},
        PlatformCase{"EmptyCountsAsUnset", "", "", "", false, "", ""},
        PlatformCase{"ExplicitOffscreenNeedsNoDisplay", "offscreen", nullptr, nullptr, true, "",
                     ""},
        PlatformCase{"ExplicitXcbWithoutDisplay", "xcb", nullptr, "wayland-0", false, "", ""},
        PlatformCase{"ExplicitXcbGetsTheFallback", "xcb", ":199", nullptr, true, "xcb;offscreen",
                     ":199"},
        PlatformCase{"ExplicitWaylandEgl", "wayland-egl", nullptr, "wayland-199", true,
                     "wayland-egl;offscreen", "wayland-199"},
        PlatformCase{"ListFallsBackToAnEntryThatRuns", "xcb;offscreen", nullptr, nullptr, true, "",
                     ""},
        PlatformCase{"PluginOptionsKept", "xcb:nograb", ":0", nullptr, true, "xcb:nograb;offscreen",
                     ":0"}),
    [](const testing::TestParamInfo<PlatformCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(QtPlatformArgumentsTest, TakesPlatformOutAndLeavesDisplayForQt) {
  std::string args[] = {"tamsel", "-platform", "xcb",        "-display",
                        ":5",     "dir",       "--platform", "offscreen"};
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;

  const QtPlatformArguments taken = TakeQtPlatformArguments(argc, argv.data());

  EXPECT_EQ(taken.platform, "offscreen");
  EXPECT_EQ(taken.display, ":5");
  ASSERT_EQ(argc, 4);
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + argc),
            (std::vector<std::string>{"tamsel", "-display", ":5", "dir"}));
  EXPECT_EQ(argv[4], nullptr);
}

TEST(QtPlatformArgumentsTest, AnOptionWithoutItsValueIsLeftAlone) {
  std::string args[] = {"tamsel", "-platform"};
  char* argv[] = {args[0].data(), args[1].data(), nullptr};
  int argc = 2;
  EXPECT_EQ(TakeQtPlatformArguments(argc, argv).platform, "");
  EXPECT_EQ(argc, 2);
}

}  // namespace
}  // namespace vcl
