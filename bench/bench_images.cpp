// bench_images RUNS NAME...: the cost in one process of reading the installation in each disk
// image NAME (the naming syntax of tamsel-report): found and analysed RUNS times, the image
// opened afresh each time as tamsel-report does for each name it is given. Prints the first
// open apart (it loads the image module), then microseconds and bytes read per run: rchar of
// /proc/self/io, every byte the process read, cached or not. Ends with the process's peak RSS.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_session.h"
#include "platform/win32/storage/installation.h"
#include "platform/win32/storage/installation_name.h"

namespace {

using Clock = std::chrono::steady_clock;

long long BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return -1;
}

// One run: the name's installations found, the first analysed; its report, or nullopt.
std::optional<std::string> ReportOf(const std::string& name, std::string& facts) {
  auto installations = win32::InstallationsIn(win32::ParseInstallationName(name));
  if (!installations) {
    std::fprintf(stderr, "bench_images: %s\n", installations.error().Message().c_str());
    return std::nullopt;
  }
  if (const auto& image = installations->front().image) {
    facts = image->container + ", " + image->file_system;
  }
  win32::UseInstallation(std::move(installations->front()));
  tamsel::AnalysisSession session;
  session.Run();
  std::string report = session.ClipboardReport();
  win32::UseInstallation(std::nullopt);
  return report;
}

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 0;
  if (argc < 3 || runs <= 0) {
    std::fputs("usage: bench_images RUNS NAME...\n", stderr);
    return 2;
  }
  std::printf("%-34s %-22s %10s %10s %12s\n", "image", "container, fs", "first ms", "us/run",
              "bytes/run");
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    std::string facts;
    const Clock::time_point first_start = Clock::now();
    const std::optional<std::string> report = ReportOf(name, facts);
    const Clock::duration first = Clock::now() - first_start;
    if (!report) {
      return 1;
    }
    const long long read_before = BytesReadSoFar();
    const Clock::time_point start = Clock::now();
    for (int run = 0; run < runs; ++run) {
      if (ReportOf(name, facts) != report) {
        std::fprintf(stderr, "bench_images: %s: the report changed between runs\n", name.c_str());
        return 1;
      }
    }
    const Clock::duration total = Clock::now() - start;
    const long long read = BytesReadSoFar() - read_before;
    const std::size_t slash = name.find_last_of('/');
    std::printf("%-34s %-22s %10.2f %10.1f %12lld\n",
                name.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), facts.c_str(),
                Millis(first), Millis(total) * 1000.0 / runs, read / runs);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak RSS of this process: %ld kB\n", usage.ru_maxrss);
  return 0;
}
