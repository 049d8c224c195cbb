// tamsel-report's command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "report/writers.h"

namespace tamsel::report {

struct InputOption {
  enum class Kind { kName, kFilesFrom, kRecursive };
  Kind kind = Kind::kName;
  std::string value;
};

struct ReportOptions {
  enum class Outcome { kRun, kHelp, kVersion, kUsageError };
  Outcome outcome = Outcome::kRun;
  std::string usage_error;  // what is wrong, naming the option or value
  Format format = Format::kText;
  std::vector<InputOption> inputs;  // in command-line order
  bool null_separated = false;
  unsigned jobs = 0;  // 0: the CPUs this process may run on
  std::chrono::milliseconds timeout{10000};
  std::uint64_t memory_limit_mib = 512;
  bool quiet = false;
#ifdef TAMSEL_REPORT_TEST_HOOKS
  std::vector<std::string> test_hooks;  // see WorkerSettings
#endif
};

ReportOptions ParseReportOptions(int argc, char** argv);

// The help text: usage, options and exit statuses.
extern const char* const kReportHelp;
extern const char* const kReportUsage;

}  // namespace tamsel::report
