// Finding and starting tamsel-clipboard-helper, the small program that keeps our text on the
// X11 clipboard after we have ended.
#pragma once

#include <string>
#include <string_view>

namespace vcl {

inline constexpr std::string_view kClipboardHelperName = "tamsel-clipboard-helper";

// The helper beside the running program (installed: both in one bin directory), else in the
// build tree's tools folder (the program is <build>/src/ui/tamsel, the helper
// <build>/tools/tamsel-clipboard-helper). Empty when neither is an executable regular file.
std::string FindClipboardHelper(std::string_view application_dir);

// Starts the helper in a session of its own with `utf8_text` on its standard input and
// /dev/null for its output; it is not waited for. False when it could not be started or did
// not take the whole text.
bool StartClipboardHelper(const std::string& helper_path, std::string_view utf8_text);

}  // namespace vcl
