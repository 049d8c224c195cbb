// tamsel-report: the analysis the window runs, on every Windows installation in the names
// given (folders, disk images, lists of them, trees searched for them), printed as the Copy
// button puts it on the clipboard, or with the facts behind the texts as JSON or CSV. The
// batch itself lives in report/.
#include <sched.h>
#include <unistd.h>

#include <fcntl.h>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "command_line.h"
#include "common/errno_text.h"
#include "platform/win32/storage/installation_name.h"
#include "report/batch.h"
#include "report/inputs.h"
#include "report/options.h"
#include "report/stop_signals.h"

namespace {

namespace report = tamsel::report;

const tamsel::tools::ToolInfo kTool{"tamsel-report", report::kReportUsage, report::kReportHelp};

// As a shell reports a job ended by SIGINT.
constexpr int kExitStopped = 130;

int Fail(const std::string& message) {
  tamsel::tools::Complain(kTool, message);
  return tamsel::tools::kExitTrouble;
}

unsigned AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  tamsel::tools::ReserveStandardStreams();
  std::setlocale(LC_ALL, "");
  const report::ReportOptions options = report::ParseReportOptions(argc, argv);
  switch (options.outcome) {
    case report::ReportOptions::Outcome::kHelp:
      return tamsel::tools::ShowHelp(kTool);
    case report::ReportOptions::Outcome::kVersion:
      return tamsel::tools::ShowVersion(kTool);
    case report::ReportOptions::Outcome::kUsageError:
      return tamsel::tools::UsageError(kTool, options.usage_error);
    case report::ReportOptions::Outcome::kRun:
      break;
  }

  // From here on a stop signal ends the run through the batch's own stop, with its status
  // and nothing half-written, however long the inputs take to open and count.
  report::StopSignals signals;
  const auto stopped = [&signals] { return signals.Stopped(); };
  report::Inputs inputs;
  std::vector<std::string> names;
  const auto flush_names = [&] {
    if (!names.empty()) {
      inputs.Add(std::make_unique<report::ListSource>(std::move(names)));
      names.clear();
    }
  };
  std::size_t name_count = 0;
  bool listed = false;
  for (const report::InputOption& given : options.inputs) {
    if (stopped()) {
      return kExitStopped;
    }
    if (given.kind == report::InputOption::Kind::kName) {
      names.push_back(given.value);
      ++name_count;
      continue;
    }
    flush_names();
    listed = true;
    if (given.kind == report::InputOption::Kind::kRecursive) {
      inputs.Add(std::make_unique<report::TreeSource>(given.value));
      continue;
    }
    const bool from_stdin = given.value == "-";
    // Not blocking, as the open of a FIFO no one writes to yet would, deaf to a stop; the
    // list is read only when poll says it has bytes, and a FIFO shows no end before a writer
    // has come and gone.
    const int fd = from_stdin ? 0 : ::open(given.value.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      return Fail(given.value + ": " + common::ErrnoText(errno));
    }
    inputs.Add(std::make_unique<report::StreamSource>(
        fd, !from_stdin, options.null_separated ? '\0' : '\n',
        from_stdin ? "standard input" : given.value, stopped));
  }
  flush_names();
  if (stopped()) {
    return kExitStopped;
  }

  if (inputs.Empty()) {
    const auto current = win32::DiscoverInstallation();
    if (!current) {
      return Fail(current.error().Message());
    }
    if (!*current) {
      return Fail("no Windows installation found (set WINDIR, or name a Windows directory)");
    }
    inputs.Add(std::make_unique<report::ListSource>(std::vector<std::string>{(*current)->name}));
    name_count = 1;
  }

  report::BatchSettings settings;
  settings.jobs = options.jobs > 0 ? options.jobs : AvailableCpus();
  settings.timeout = options.timeout;
  settings.worker.memory_limit = options.memory_limit_mib << 20;
#ifdef TAMSEL_REPORT_TEST_HOOKS
  settings.worker.test_hooks = options.test_hooks;
#endif
  settings.progress = !options.quiet && ::isatty(2) == 1;
  report::RecordWriter writer(options.format, listed || name_count > 1);
  const report::BatchOutcome outcome = report::RunBatch(inputs, writer, settings, signals);

  // The batch writes its records itself, record by record, and says why a write failed.
  if (outcome.write_error) {
    return Fail("write error: " + *outcome.write_error);
  }
  if (outcome.interrupted) {
    return kExitStopped;
  }
  if (const std::optional<std::string> error = inputs.Error()) {
    return Fail(*error);
  }
  const int status = tamsel::tools::FinishOutput(kTool, outcome.held == outcome.inputs ? 0 : 1);
  return stopped() ? kExitStopped : status;
}
