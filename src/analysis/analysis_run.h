// The analysis run: identify the OS, probe the Winsock and DUN candidates in their fixed order,
// classify, and write the display texts and the banner.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "analysis/analysis_display.h"
#include "analysis/results.h"
#include "platform/win32/kernel/win32_types.h"

namespace tamsel {

inline constexpr std::string_view kAnalyzingText = "Analyzing system...";
// Kept short: the status bar is 261 pixels wide.
inline constexpr std::string_view kBanner = "v0.2 beta (c) 2026 Tamsel developers";

// The window's two probes (its ProbeWinsock and ProbeDun), which fill `results`.
struct ComponentProbes {
  std::function<bool(const std::string& path)> Winsock;
  std::function<bool(const std::string& path)> Dun;
};

// Returns the OS version record the run classified (all zero but its size field when the
// query failed), for callers that report the facts behind the texts.
OSVERSIONINFOA RunAnalysis(AnalysisDisplay& display, const ComponentProbes& probes,
                           const _tamsel& results);

}  // namespace tamsel
