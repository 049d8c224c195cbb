#include "report/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "report/progress.h"
#include "report/wire.h"

namespace tamsel::report {
namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_stop_signal = 0;
int g_wake_fd = -1;

extern "C" void OnStopSignal(int signal) {
  g_stop_signal = signal;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(g_wake_fd, &byte, 1);
}

// The signals that end the batch, caught while it runs and restored after.
class StopSignals {
 public:
  StopSignals() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      wake_[0] = wake_[1] = -1;
    }
    g_wake_fd = wake_[1];
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // Restarted, so a write of a record is never cut by EINTR; poll returns early anyway.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &action, &saved_[i]);
    }
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    g_wake_fd = -1;
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int ReadFd() const { return wake_[0]; }
  int WriteFd() const { return wake_[1]; }
  bool Stopped() const { return g_stop_signal != 0; }

  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

 private:
  int wake_[2];
  struct sigaction saved_[std::size(kSignals)]{};
};

struct Worker {
  pid_t pid = -1;
  int socket = -1;
  std::string inbox;
  std::optional<std::uint64_t> task;
  std::string task_name;
  Clock::time_point deadline{};
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string DescribeEnd(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "the analysis crashed (signal " + std::to_string(signal) + ", " + ::strsignal(signal) +
           ")";
  }
  if (WIFEXITED(status)) {
    return "the analysis ended without a record (exit status " +
           std::to_string(WEXITSTATUS(status)) + ")";
  }
  return "the analysis ended without a record";
}

class Pool {
 public:
  Pool(const BatchSettings& settings, const StopSignals& signals)
      : settings_(settings), signals_(signals), workers_(settings.jobs) {}
  ~Pool() { EndAll(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::vector<Worker>& Workers() { return workers_; }

  // An idle live worker, started if need be; nullptr when all are busy or none can start.
  Worker* Idle() {
    Worker* empty = nullptr;
    for (Worker& w : workers_) {
      if (w.pid > 0 && !w.task) {
        return &w;
      }
      if (w.pid <= 0 && empty == nullptr) {
        empty = &w;
      }
    }
    return empty != nullptr && Start(*empty) ? empty : nullptr;
  }

  bool Busy() const {
    for (const Worker& w : workers_) {
      if (w.task) {
        return true;
      }
    }
    return false;
  }

  // Stops the worker and waits for it; its status as waitpid gives it.
  int Stop(Worker& w, bool kill) {
    if (kill) {
      ::kill(w.pid, SIGKILL);
    }
    ::close(w.socket);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w = Worker{};
    return status;
  }

  void EndAll() {
    for (Worker& w : workers_) {
      if (w.pid > 0) {
        // A busy worker is killed; an idle one ends on the closed socket.
        Stop(w, w.task.has_value());
      }
    }
  }

 private:
  bool Start(Worker& w) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      return false;
    }
    // Nothing buffered may be written twice by the child.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
    if (pid == 0) {
      RunChild(ends[1], ends[0]);
    }
    ::close(ends[1]);
    w.pid = pid;
    w.socket = ends[0];
    return true;
  }

  [[noreturn]] void RunChild(int socket, int parent_end) {
    ::close(parent_end);
    for (const Worker& other : workers_) {
      if (other.socket >= 0) {
        ::close(other.socket);
      }
    }
    ::close(signals_.ReadFd());
    ::close(signals_.WriteFd());
    // The batch ends its workers itself; a terminal's Ctrl-C reaches the whole group.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    // Standard output is the batch's; nothing in the analysis may write to it.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    RunWorker(socket, socket, settings_.worker);
  }

  const BatchSettings& settings_;
  const StopSignals& signals_;
  std::vector<Worker> workers_;
};

}  // namespace

std::string DescribeSeconds(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

BatchOutcome RunBatch(NameSource& inputs, RecordWriter& writer, const BatchSettings& settings) {
  StopSignals signals;
  Pool pool(settings, signals);
  Progress progress(settings.progress);
  BatchOutcome outcome;
  std::map<std::uint64_t, InputRecord> finished;  // done, waiting for those before them
  std::uint64_t next_index = 0, next_write = 0;
  bool inputs_ended = false, inputs_waiting = false;
  const std::string time_limit =
      "the analysis took longer than the time limit of " + DescribeSeconds(settings.timeout);

  const auto finish = [&](std::uint64_t index, InputRecord record) {
    finished.emplace(index, std::move(record));
  };

  std::string out = writer.Preamble();
  while (!signals.Stopped()) {
    // Hand out names to idle workers.
    inputs_waiting = false;
    while (!inputs_ended) {
      Worker* w = pool.Idle();
      if (w == nullptr) {
        break;
      }
      std::string name;
      const NameSource::Status status = inputs.Next(name);
      if (status == NameSource::Status::kWait) {
        inputs_waiting = true;
        break;
      }
      if (status == NameSource::Status::kEnd) {
        inputs_ended = true;
        break;
      }
      const std::uint64_t index = next_index++;
      if (!WriteFrame(w->socket, EncodeRequest(index, name))) {
        pool.Stop(*w, true);
        finish(index, InputRecord{name, {}, "the analysis could not be started"});
        continue;
      }
      w->task = index;
      w->task_name = std::move(name);
      w->deadline = Clock::now() + settings.timeout;
    }

    // Write what is ready, in order.
    std::string err;
    for (auto it = finished.begin(); it != finished.end() && it->first == next_write;
         it = finished.erase(it), ++next_write) {
      writer.Render(it->second, out, err);
      ++outcome.inputs;
      if (it->second.Held()) {
        ++outcome.held;
      }
    }
    if (!err.empty()) {
      progress.Clear();
      WriteAll(2, err);
    }
    if (!out.empty()) {
      if (!WriteAll(1, out)) {
        outcome.write_error = std::strerror(errno);
        break;
      }
      out.clear();
    }
    progress.Update(outcome.inputs, inputs_ended ? std::optional(next_index) : std::nullopt);
    if (inputs_ended && !pool.Busy() && finished.empty()) {
      break;
    }

    // Wait for a record, a name, a signal or the next deadline.
    std::vector<pollfd> polled;
    std::vector<Worker*> polled_workers;
    auto wait = std::chrono::milliseconds(settings.progress ? 100 : -1);
    const Clock::time_point now = Clock::now();
    for (Worker& w : pool.Workers()) {
      if (w.pid <= 0) {
        continue;
      }
      polled.push_back({w.socket, POLLIN, 0});
      polled_workers.push_back(&w);
      if (w.task) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(w.deadline - now);
        const auto bounded = std::max(left, std::chrono::milliseconds(0));
        wait = wait.count() < 0 ? bounded : std::min(wait, bounded);
      }
    }
    polled.push_back({signals.ReadFd(), POLLIN, 0});
    if (inputs_waiting && inputs.WaitFd() >= 0) {
      polled.push_back({inputs.WaitFd(), POLLIN, 0});
    }
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (inputs_waiting && inputs.WaitFd() >= 0 && (polled.back().revents != 0)) {
      inputs.Fill();
    }

    for (std::size_t i = 0; i < polled_workers.size(); ++i) {
      Worker& w = *polled_workers[i];
      if (polled[i].revents == 0) {
        continue;
      }
      char chunk[65536];
      const ssize_t got = ::recv(w.socket, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got > 0) {
        w.inbox.append(chunk, static_cast<std::size_t>(got));
        bool damaged = false;
        std::optional<std::string> frame = TakeFrame(w.inbox, damaged);
        bool retiring = false;
        if (frame && w.task) {
          retiring = !frame->empty() && (*frame)[0] != '\0';
          std::optional<InputRecord> record =
              frame->empty() ? std::nullopt : DecodeRecord(std::string_view(*frame).substr(1));
          if (!record) {
            record = InputRecord{w.task_name, {}, "the analysis sent a damaged record"};
          }
          record->input = w.task_name;
          finish(*w.task, std::move(*record));
          w.task.reset();
        }
        if (retiring) {
          pool.Stop(w, false);
        } else if (damaged || (frame && !w.inbox.empty())) {
          if (w.task) {
            finish(*w.task, InputRecord{w.task_name, {}, "the analysis sent a damaged record"});
          }
          pool.Stop(w, true);
        }
        continue;
      }
      // The worker has gone: with an input, that input's record says how.
      const std::optional<std::uint64_t> task = w.task;
      std::string name = w.task_name;
      const int status = pool.Stop(w, false);
      if (task) {
        finish(*task, InputRecord{std::move(name), {}, DescribeEnd(status)});
      }
    }

    const Clock::time_point after = Clock::now();
    for (Worker& w : pool.Workers()) {
      if (w.pid > 0 && w.task && after >= w.deadline) {
        const std::uint64_t task = *w.task;
        std::string name = w.task_name;
        pool.Stop(w, true);
        finish(task, InputRecord{std::move(name), {}, time_limit});
      }
    }
  }
  progress.Clear();
  pool.EndAll();
  outcome.interrupted = signals.Stopped();
  return outcome;
}

}  // namespace tamsel::report
