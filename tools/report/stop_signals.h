// The signals that stop a run of the batch (SIGINT, SIGTERM, SIGHUP): caught from start-up,
// while the inputs are opened and counted, to the end, each waking the batch's poll through a
// pipe, and restored after.
#pragma once

#include <signal.h>

#include <iterator>

namespace tamsel::report {

class StopSignals {
 public:
  StopSignals();
  // When the batch was stopped, the signals stay blocked: one that reaches this process a
  // moment later, as a signal sent to a whole group does, must not turn the status the
  // caller is about to return into death by that signal.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable once a signal has arrived.
  int ReadFd() const { return wake_[0]; }
  int WriteFd() const { return wake_[1]; }
  bool Caught() const;
  // The batch stops for a reason of its own that counts as a stop signal (a worker ended
  // by one).
  void Stop() { stopped_ = true; }
  bool Stopped() const { return stopped_ || Caught(); }

  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  // Whether a process ended by `signal` was stopped as the batch is, not by a fault.
  static bool IsStopSignal(int signal);

 private:
  int wake_[2];
  bool stopped_ = false;
  struct sigaction saved_[std::size(kSignals)]{};
};

}  // namespace tamsel::report
