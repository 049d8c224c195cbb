// tamsel-report: the analysis the window runs, on one or more Windows installations, printed as
// the Copy button puts it on the clipboard, or with the facts behind the texts as JSON.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_session.h"
#include "command_line.h"
#include "json_text.h"
#include "platform/win32/storage/installation.h"
#include "platform/win32/text/code_page.h"

namespace {

using tamsel::tools::JsonString;

constexpr const char* kUsage = "usage: tamsel-report [--json] [WINDOWS_DIR...]\n";

// "yyyy-mm-dd" from the MS-DOS date in the stamp's high word; nullopt for no valid date (the
// start value 0, the failure value -1).
std::optional<std::string> IsoDate(std::uint32_t stamp) {
  const unsigned date = stamp >> 16;
  const unsigned year = 1980 + (date >> 9);
  const unsigned month = (date >> 5) & 0xF;
  const unsigned day = date & 0x1F;
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
    return std::nullopt;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) {
    return std::nullopt;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
  return std::string(text);
}

std::string OrNull(const std::optional<std::string>& text) {
  return text ? JsonString(*text) : "null";
}

std::string GroupJson(const std::optional<std::string>& path, const std::string& version,
                      std::int32_t size, std::uint32_t stamp) {
  return "{\"path\":" + (path ? JsonString(win32::Utf8FromAnsi(*path)) : std::string("null")) +
         ",\"version\":" + JsonString(win32::Utf8FromAnsi(version)) +
         ",\"size\":" + std::to_string(size) + ",\"stamp\":" + std::to_string(stamp) +
         ",\"date\":" + OrNull(IsoDate(stamp)) + "}";
}

std::string ReportJson(const std::string& shown_dir, const tamsel::AnalysisSession& session) {
  using tamsel::DisplayField;
  const OSVERSIONINFOA& os = session.OsVersion();
  const tamsel::_tamsel& r = session.Results();
  const tamsel::TextDisplay& shown = session.Display();
  const auto& installation = win32::CurrentInstallation();
  const bool nt = installation && installation->family == win32::Family::NT;
  return "{\"windows_dir\":" + JsonString(shown_dir) +
         ",\"os_version\":{\"major\":" + std::to_string(os.dwMajorVersion) +
         ",\"minor\":" + std::to_string(os.dwMinorVersion) +
         ",\"build\":" + std::to_string(os.dwBuildNumber) +
         ",\"platform_id\":" + std::to_string(os.dwPlatformId) + "}" +
         ",\"family\":" + JsonString(nt ? "NT" : "9x") +
         ",\"os\":" + JsonString(win32::Utf8FromAnsi(shown.FieldText(DisplayField::OS))) +
         ",\"winsock\":" + JsonString(win32::Utf8FromAnsi(shown.FieldText(DisplayField::Winsock))) +
         ",\"dun\":" + JsonString(win32::Utf8FromAnsi(shown.FieldText(DisplayField::Dun))) +
         ",\"winsock_file\":" +
         GroupJson(session.WinsockPath(), r.WinsockVersion, r.WinsockSize, r.WinsockAge) +
         ",\"dun_file\":" + GroupJson(session.DunPath(), r.DunVersion, r.DunSize, r.DunAge) + "}\n";
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "tamsel-report: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const tamsel::tools::CommandLine line = tamsel::tools::ParseCommandLine(argc, argv);
  if (line.outcome == tamsel::tools::CommandLine::Outcome::Help) {
    std::fputs(kUsage, stdout);
    std::fputs(
        "Reports the OS, Winsock and DUN versions of each Windows directory given, or of\n"
        "the installation found through WINDIR or the Wine prefix.\n",
        stdout);
    return 0;
  }
  if (line.outcome == tamsel::tools::CommandLine::Outcome::UsageError) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const bool json = line.json;
  std::vector<std::string> dirs = line.operands;

  // Every directory is checked before anything is printed, so a typo gives no partial report.
  std::vector<win32::Installation> installations;
  for (const std::string& dir : dirs) {
    std::optional<win32::Installation> found = win32::InstallationAt(dir);
    if (!found) {
      std::error_code ec;
      const bool exists = std::filesystem::exists(dir, ec);
      return Fail(dir + ": " + (exists ? "not a directory" : "no such directory"));
    }
    installations.push_back(std::move(*found));
  }
  if (dirs.empty()) {
    const std::optional<win32::Installation>& current = win32::CurrentInstallation();
    if (!current) {
      return Fail("no Windows installation found (set WINDIR, or name a Windows directory)");
    }
    installations.push_back(*current);
    dirs.push_back(current->name);
  }

  for (std::size_t i = 0; i < installations.size(); ++i) {
    win32::UseInstallation(installations[i]);
    tamsel::AnalysisSession session;
    session.Run();
    std::string out;
    if (json) {
      out = ReportJson(dirs[i], session);
    } else {
      if (installations.size() > 1) {
        out = (i > 0 ? "\r\n== " : "== ") + dirs[i] + " ==\r\n";
      }
      out += win32::Utf8FromAnsi(session.ClipboardReport());
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
