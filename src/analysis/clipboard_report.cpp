#include "analysis/clipboard_report.h"

namespace tamsel {

std::string FormatClipboardReport(const std::string& os, const std::string& winsock,
                                  const std::string& dun) {
  // What "OS: %sWinsock: %sDUN: %s" gives with CR LF appended to each argument, built by
  // concatenation so a '%' in a field is copied as it stands and no buffer caps the length.
  return "OS: " + os + "\r\nWinsock: " + winsock + "\r\nDUN: " + dun + "\r\n";
}

}  // namespace tamsel
