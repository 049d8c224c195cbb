// Finding and starting tamsel-clipboard-helper, the small program that keeps our text on the
// X11 clipboard after we have ended.
#pragma once

#include <string>
#include <string_view>

namespace vcl {

// Where the build put the helper. A program running from the build tree takes the helper built
// beside it; an installed one takes the helper at its installed place, named relative to the
// program's folder so that an installation moved to another prefix still finds it.
struct ClipboardHelperPlaces {
  std::string build_program_dir;
  std::string build_helper;
  std::string installed_from_program_dir;
};

// The places this build was configured with.
const ClipboardHelperPlaces& ConfiguredClipboardHelperPlaces();

// The helper for a program running in `application_dir`; empty when it is not an executable
// regular file. The build tree is recognised by the folder's identity, not its spelling.
std::string FindClipboardHelper(std::string_view application_dir,
                                const ClipboardHelperPlaces& places);

// Starts the helper in a session of its own with `utf8_text` on its standard input and
// /dev/null for its output; it is not waited for. False when it could not be started or did
// not take the whole text.
bool StartClipboardHelper(const std::string& helper_path, std::string_view utf8_text);

}  // namespace vcl
