// The three-line report the Copy button puts on the clipboard, shared by the window and
// tamsel-report: "OS: ", "Winsock: " and "DUN: " each followed by its field text and CR LF.
#pragma once

#include <string>

namespace tamsel {

// ANSI in, ANSI out. A report past 127 characters is passed on whole, never cut.
std::string FormatClipboardReport(const std::string& os, const std::string& winsock,
                                  const std::string& dun);

}  // namespace tamsel
