// The clipboard object. Its text goes to the system clipboard as Unicode text/plain, converted
// from ANSI (code page 1252), which is what Linux programs read; line ends are kept as given.
#pragma once

#include <string>

namespace vcl {

class TClipboard {
 public:
  // Open and Close are only counted: each placing replaces all that the clipboard held at
  // once, so there is nothing for them to group.
  void Open();
  void Close();
  void Clear();

  // Places the NUL-terminated ANSI text in place of all the clipboard held, with no emptying
  // before it (on X11 that would hand the clipboard to a manager). Null places an empty text.
  void SetTextBuf(const char* ansi_text);

  // The clipboard's text as ANSI: what 1252 cannot hold becomes '?'.
  std::string AsText() const;
  void SetAsText(const std::string& ansi_text) { SetTextBuf(ansi_text.c_str()); }

 private:
  int open_count_ = 0;
};

// The one clipboard object of the process.
TClipboard* Clipboard();

}  // namespace vcl
