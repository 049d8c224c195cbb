#include "platform/vcl/application/qt_platform.h"

namespace vcl {
namespace {

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

QtPlatformChoice ChooseQtPlatform(const char* qt_qpa_platform, const char* display,
                                  const char* wayland_display) {
  const bool x11 = IsSet(display);
  const bool wayland = IsSet(wayland_display);
  if (!IsSet(qt_qpa_platform)) {
    if (!x11 && !wayland) {
      return {false, {}};
    }
    return {true, "xcb;wayland"};
  }
  std::string_view list = qt_qpa_platform;
  while (!list.empty()) {
    const std::size_t end = list.find(';');
    std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    // "name:option=value" passes options to the plugin.
    entry = entry.substr(0, entry.find(':'));
    if (entry.empty()) {
      continue;
    }
    if (entry == "xcb") {
      if (x11) {
        return {true, {}};
      }
    } else if (entry.starts_with("wayland")) {
      if (wayland) {
        return {true, {}};
      }
    } else {
      return {true, {}};
    }
  }
  return {false, {}};
}

}  // namespace vcl
