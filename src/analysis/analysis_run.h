// The analysis run: identify the OS, probe the Winsock and DUN candidates in their fixed order,
// classify, and write the display texts and the banner.
#pragma once

#include <functional>
#include <string>

#include "analysis/analysis_display.h"
#include "analysis/results.h"

namespace tamsel {

// The window's two probes (its ProbeWinsock and ProbeDun), which fill `results`.
struct ComponentProbes {
  std::function<bool(const std::string& path)> Winsock;
  std::function<bool(const std::string& path)> Dun;
};

void RunAnalysis(AnalysisDisplay& display, const ComponentProbes& probes, const _tamsel& results);

}  // namespace tamsel
