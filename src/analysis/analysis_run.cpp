#include "analysis/analysis_run.h"

#include <array>
#include <initializer_list>
#include <optional>

#include "analysis/classification.h"
#include "platform/win32/kernel/kernel.h"

namespace tamsel {

namespace {

constexpr UINT kDirectoryBuffer = 128;

// The directory text, or nullopt when the platform filled no buffer (no installation, or a
// path of 128 characters or more): a path built from an unfilled buffer must never be probed.
std::optional<std::string> ReadDirectory(UINT (*get)(LPSTR, UINT)) {
  std::array<char, kDirectoryBuffer> buffer{};
  const UINT length = get(buffer.data(), kDirectoryBuffer);
  if (length == 0 || length >= kDirectoryBuffer) {
    return std::nullopt;
  }
  return std::string(buffer.data(), length);
}

using Probe = bool (ComponentProbes::*)(const std::string& path);

bool ProbeFirst(ComponentProbes& probes, Probe probe, const std::optional<std::string>& system_dir,
                const std::optional<std::string>& windows_dir,
                std::initializer_list<const char*> names) {
  for (const std::optional<std::string>* dir : {&system_dir, &windows_dir}) {
    if (!dir->has_value()) {
      continue;
    }
    for (const char* name : names) {
      if ((probes.*probe)(**dir + name)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

OSVERSIONINFOA RunAnalysis(AnalysisDisplay& display, ComponentProbes& probes,
                           const _tamsel& results) {
  display.SetStatusText(std::string(kAnalyzingText));

  const std::optional<std::string> system_dir = ReadDirectory(&GetSystemDirectoryA);
  const std::optional<std::string> windows_dir = ReadDirectory(&GetWindowsDirectoryA);

  // The call's result is ignored: a failed query leaves the zeroed record, major version 0.
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  GetVersionExA(&version);

  ProbeFirst(probes, &ComponentProbes::ProbeWinsock, system_dir, windows_dir,
             {"\\ws2_32.dll", "\\winsock.dll"});
  ProbeFirst(probes, &ComponentProbes::ProbeDun, system_dir, windows_dir, {"\\rasapi32.dll"});

  const Classification texts =
      Classify({version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber}, results);
  if (texts.os) {
    display.SetFieldText(DisplayField::OS, *texts.os);
  }
  if (texts.winsock) {
    display.SetFieldText(DisplayField::Winsock, *texts.winsock);
  }
  if (texts.dun) {
    display.SetFieldText(DisplayField::Dun, *texts.dun);
  }

  display.SetStatusText(std::string(kBanner));
  return version;
}

}  // namespace tamsel
