#include "report/batch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "common/errno_text.h"
#include "common/write_all.h"
#include "report/in_order.h"
#include "report/progress.h"
#include "report/stop_signals.h"
#include "report/time_limits.h"
#include "report/wire.h"
#include "report/worker_pool.h"

namespace tamsel::report {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records held back behind a slow one, beyond which no new name is handed out: a name that
// hangs until its time limit must not pile up the rest in memory.
constexpr std::size_t kMaxHeldBack = 4096;

// How often a batch that cannot place its work (no worker could be started) tries again.
constexpr milliseconds kRetry{100};

// One run of the batch. Each turn of the loop: write what is ready, hand out names, wait
// for records, names or a signal, take the records in, and lose the workers past their time
// limit.
class Batch {
 public:
  Batch(NameSource& inputs, RecordWriter& writer, const BatchSettings& settings,
        StopSignals& signals)
      : inputs_(inputs),
        writer_(writer),
        settings_(settings),
        signals_(signals),
        pool_(settings.jobs, settings.worker, signals_),
        progress_(settings.progress),
        time_limit_("the analysis took longer than the time limit of " +
                    DescribeSeconds(settings.timeout)) {}

  BatchOutcome Run() {
    out_ = writer_.Preamble();
    while (!signals_.Stopped()) {
      // Written before names are handed out: writing frees the records held back, and the
      // names they held up must be sent before the loop waits, or it could wait on idle
      // workers with nothing left to wake it.
      if (!Flush()) {
        break;
      }
      Dispatch();
      progress_.Update(outcome_.inputs, Total());
      // A name whose error was known is done without a worker, and may be the last one:
      // nothing would wake the wait for it.
      if (done_.Ready()) {
        continue;
      }
      if (Done()) {
        break;
      }
      if (!Wait()) {
        break;
      }
      LoseThosePastTheirTimeLimit();
    }
    progress_.Clear();
    pool_.EndAll();
    outcome_.interrupted = signals_.Stopped();
    return outcome_;
  }

 private:
  // Writes the records that are ready, in order; false when standard output failed.
  bool Flush() {
    std::string err;
    while (std::optional<InputRecord> record = done_.TakeNext()) {
      writer_.Render(*record, out_, err);
      ++outcome_.inputs;
      if (record->Held()) {
        ++outcome_.held;
      }
    }
    if (!err.empty()) {
      progress_.Clear();
      common::WriteAll(2, err);
    }
    if (!out_.empty()) {
      if (!common::WriteAll(1, out_)) {
        outcome_.write_error = common::ErrnoText(errno);
        return false;
      }
      out_.clear();
    }
    return true;
  }

  // Hands out names while workers have room. New names wait while many records are held
  // back behind a slow one; names sent again always go, as the record everything waits for
  // may be among them.
  void Dispatch() {
    inputs_waiting_ = false;
    unplaced_ = false;
    while (!again_.empty() || (!inputs_ended_ && done_.Held() < kMaxHeldBack)) {
      // The name is taken before a worker: one whose error is known needs none, which
      // matters when a deep tree's walk holds every descriptor a worker would need.
      Task task;
      if (!again_.empty()) {
        task = std::move(again_.front());
        again_.pop_front();
      } else if (!NextInput(task)) {
        return;
      } else if (auto error = inputs_.NameError()) {
        Finish(task, std::move(*error));  // said as it is, no worker needed
        continue;
      }
      Worker* w = pool_.WithRoom();
      if (w == nullptr) {
        unplaced_ = !pool_.Busy();
        again_.push_front(std::move(task));
        return;
      }
      Send(*w, std::move(task));
    }
  }

  bool NextInput(Task& task) {
    const NameSource::Status status = inputs_.Next(task.name);
    if (status == NameSource::Status::kWait) {
      inputs_waiting_ = true;
      return false;
    }
    if (status == NameSource::Status::kEnd) {
      inputs_ended_ = true;
      return false;
    }
    task.index = next_index_++;
    return true;
  }

  void Send(Worker& w, Task task) {
    if (!w.Busy()) {
      w.head_started = Clock::now();
    }
    const bool sent = WriteFrame(w.socket, EncodeRequest(task.index, task.name));
    w.tasks.push_back(std::move(task));
    if (!sent) {
      // The worker has gone: its first task says how, this one when it was the first (the
      // worker went over it, so another would too), and the others go to another worker.
      Lose(w, true, std::nullopt);
    }
  }

  bool Done() const {
    return inputs_ended_ && again_.empty() && !pool_.Busy() && done_.Held() == 0;
  }

  std::optional<std::uint64_t> Total() const {
    if (inputs_ended_) {
      return next_index_;
    }
    const std::optional<std::uint64_t> total = inputs_.Total();
    return total ? std::optional(std::max(*total, next_index_)) : std::nullopt;
  }

  // Waits for a record, a name, a signal or the next time limit, and takes in what came;
  // false when poll itself failed.
  bool Wait() {
    std::vector<pollfd> polled;
    std::vector<Worker*> polled_workers;
    for (Worker& w : pool_.Workers()) {
      if (w.Running()) {
        polled.push_back({w.socket, POLLIN, 0});
        polled_workers.push_back(&w);
      }
    }
    polled.push_back({signals_.ReadFd(), POLLIN, 0});
    const bool poll_inputs = inputs_waiting_ && inputs_.WaitFd() >= 0;
    if (poll_inputs) {
      polled.push_back({inputs_.WaitFd(), POLLIN, 0});
    }
    // The progress line is redrawn ten times a second; work that found no worker is tried
    // again as often.
    const milliseconds cap = settings_.progress || unplaced_ ? kRetry : milliseconds(-1);
    const milliseconds wait = TimeToWait(pool_.Workers(), settings_.timeout, Clock::now(), cap);
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    if (poll_inputs && polled.back().revents != 0) {
      inputs_.Fill();
    }
    for (std::size_t i = 0; i < polled_workers.size(); ++i) {
      if (polled[i].revents != 0) {
        Collect(*polled_workers[i]);
      }
    }
    return true;
  }

  // Takes in the records the worker has sent.
  void Collect(Worker& w) {
    char chunk[65536];
    const ssize_t got = ::recv(w.socket, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) {
      return;
    }
    if (got <= 0) {
      // The worker has gone: the input it was on says how.
      Lose(w, false, std::nullopt);
      return;
    }
    w.inbox.append(chunk, static_cast<std::size_t>(got));
    bool damaged = false;
    bool retiring = false;
    while (!damaged && !retiring && w.Busy()) {
      std::optional<std::string> frame = TakeFrame(w.inbox, damaged);
      if (!frame) {
        break;
      }
      Task task = std::move(w.tasks.front());
      w.tasks.pop_front();
      w.head_started = Clock::now();
      retiring = !frame->empty() && (*frame)[0] != '\0';
      std::optional<InputRecord> record =
          frame->empty() ? std::nullopt : DecodeRecord(std::string_view(*frame).substr(1));
      if (!record) {
        Finish(task, "the analysis sent a damaged record");
        continue;
      }
      record->input = std::move(task.name);
      done_.Put(task.index, std::move(*record));
    }
    if (damaged) {
      Lose(w, true, "the analysis sent a damaged record");
    } else if (retiring) {
      Lose(w, false, std::nullopt, false);
    }
  }

  void LoseThosePastTheirTimeLimit() {
    for (Worker* w : PastTimeLimit(pool_.Workers(), settings_.timeout, Clock::now())) {
      Lose(*w, true, time_limit_);
    }
  }

  void Finish(const Task& task, std::string error) {
    done_.Put(task.index, InputRecord{task.name, {}, std::move(error)});
  }

  // Ends the worker. When `begun`, its first task gets `error` (or, for none, how the worker
  // ended); the tasks it had not begun go to another. A worker ended by a stop signal was
  // stopped with the batch, as a signal to the whole group does, and blames no input: the
  // batch stops.
  void Lose(Worker& w, bool kill, std::optional<std::string> error, bool begun = true) {
    std::deque<Task> tasks = std::move(w.tasks);
    const int status = pool_.Stop(w, kill);
    if (WIFSIGNALED(status) && StopSignals::IsStopSignal(WTERMSIG(status))) {
      signals_.Stop();
      return;
    }
    if (begun && !tasks.empty()) {
      Finish(tasks.front(), error ? *error : DescribeEnd(status));
      tasks.pop_front();
    }
    again_.insert(again_.begin(), tasks.begin(), tasks.end());
  }

  NameSource& inputs_;
  RecordWriter& writer_;
  const BatchSettings& settings_;
  StopSignals& signals_;
  WorkerPool pool_;
  Progress progress_;
  const std::string time_limit_;
  BatchOutcome outcome_;
  std::string out_;
  InOrder done_;
  // Taken when no worker had room, or sent to a worker that went before it began them.
  std::deque<Task> again_;
  std::uint64_t next_index_ = 0;
  bool inputs_ended_ = false;
  bool inputs_waiting_ = false;  // the inputs wait for their descriptor to be readable
  bool unplaced_ = false;        // work is left that no worker could take
};

}  // namespace

std::string DescribeSeconds(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

BatchOutcome RunBatch(NameSource& inputs, RecordWriter& writer, const BatchSettings& settings,
                      StopSignals& signals) {
  return Batch(inputs, writer, settings, signals).Run();
}

}  // namespace tamsel::report
