// Which Qt platform the program asks for, decided from the environment before QApplication
// exists. Unset, it asks for "xcb;wayland": Qt 6.4's own Wayland decoration draws a maximize
// button on fixed-size windows and dies when it is pressed, while X11 (also through XWayland)
// honours the fixed size. With no display to reach, Qt would abort; the caller says so instead.
#pragma once

#include <string>
#include <string_view>

namespace vcl {

struct QtPlatformChoice {
  bool has_display = false;
  std::string platform_to_set;  // empty: leave QT_QPA_PLATFORM as it is
};

inline constexpr std::string_view kNoDisplayMessage =
    "tamsel: no display: set DISPLAY (X11) or WAYLAND_DISPLAY";

// Null and empty values count as unset. An explicit platform list is the user's choice; it has
// a display when one of its entries can run: xcb with DISPLAY, wayland* with WAYLAND_DISPLAY,
// or any other platform (offscreen, vnc, eglfs, ...), which needs neither.
QtPlatformChoice ChooseQtPlatform(const char* qt_qpa_platform, const char* display,
                                  const char* wayland_display);

}  // namespace vcl
