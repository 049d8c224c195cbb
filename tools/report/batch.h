// The batch: names handed to worker processes, at most `jobs` at a time, each with a time
// limit; records written in input order as soon as each and all before it are done. A worker
// that crashes, hangs or runs out of memory gives its input an error record and is replaced;
// SIGINT, SIGTERM or SIGHUP, to the batch or to a worker, end the workers and the batch after
// the last complete record, with no record for the inputs in progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "report/inputs.h"
#include "report/stop_signals.h"
#include "report/worker.h"
#include "report/writers.h"

namespace tamsel::report {

struct BatchSettings {
  unsigned jobs = 1;
  std::chrono::milliseconds timeout{10000};
  WorkerSettings worker;
  bool progress = false;  // draw the progress line (stderr is a terminal, not --quiet)
};

struct BatchOutcome {
  std::uint64_t inputs = 0;
  std::uint64_t held = 0;  // inputs that held an installation
  bool interrupted = false;
  std::optional<std::string> write_error;  // strerror of the failed write to stdout
};

// `signals` are caught from before the inputs are opened and counted, so that a stop while
// they are ends the run as a stop during the batch does; one caught already stops it at once.
BatchOutcome RunBatch(NameSource& inputs, RecordWriter& writer, const BatchSettings& settings,
                      StopSignals& signals);

// "10 s", "0.5 s".
std::string DescribeSeconds(std::chrono::milliseconds duration);

}  // namespace tamsel::report
