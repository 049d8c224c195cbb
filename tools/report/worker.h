// The analysis side of tamsel-report: one input analysed in this process, and the loop a
// worker process runs, taking names from one pipe and answering records on the other. Images
// are parsed by C libraries, so the batch runs this in child processes it can lose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/record.h"

namespace tamsel::report {

struct WorkerSettings {
  // RLIMIT_AS of the worker; 0 for none.
  std::uint64_t memory_limit = 0;
#ifdef TAMSEL_REPORT_TEST_HOOKS
  // By input number, what the worker does before the analysis: "delay:MS" sleeps, "crash"
  // aborts, "hog" allocates until the memory limit stops it; "" nothing.
  std::vector<std::string> test_hooks;
#endif
};

// Every installation the name holds, analysed as the window would, or why there is none.
InputRecord AnalyseInput(const std::string& input);

// A request to a worker: the input's number in the batch and its name.
std::string EncodeRequest(std::uint64_t index, const std::string& name);

// Serves requests from `requests` until it closes, then exits; never returns. Each response
// is one byte, 1 when the worker ends after it, then the record.
[[noreturn]] void RunWorker(int requests, int responses, const WorkerSettings& settings);

}  // namespace tamsel::report
