// What becomes of our clipboard text when the program ends. On Windows the system keeps it; on
// X11 the owner serves pastes itself, so the text dies with its process unless someone takes it
// over: a running clipboard manager (Qt hands the text to it as QApplication goes down) or,
// with none, our helper process, started with the text and serving it until another program
// copies. Wayland compositors take a selection only with a fresh input serial and the offscreen
// clipboard lives in the process, so there the text ends with the program.
#pragma once

#include <string_view>

namespace vcl {

enum class ClipboardAtExit {
  kLetItGo,       // nothing of ours on the clipboard, or no way to keep it
  kManagerTakes,  // Qt's own hand-over to the clipboard manager
  kHelperServes,  // our helper takes the clipboard
};

// `qt_platform` is QGuiApplication::platformName(): "xcb", "wayland", "wayland-egl", ...
ClipboardAtExit ChooseClipboardAtExit(bool owns_clipboard, bool manager_running,
                                      std::string_view qt_platform);

// Called at the end of the application, with the windows hidden and Qt still up: when the
// program owns the clipboard and no manager runs on X11, starts the helper with the clipboard's
// text and waits (at most a moment, invisibly) until the helper owns the clipboard, so no paste
// in between finds it empty.
void KeepClipboardPastExit();

}  // namespace vcl
