#include "platform/reader/reader_loop.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/write_all.h"
#include "platform/win32/storage/reader_wire.h"

namespace reader {
namespace {

namespace wire = win32::reader_wire;
using wire::Op;

// Most a control frame or an image request holds: a path and a few numbers.
constexpr std::uint32_t kMaxControl = 1u << 16;

// The image request, the first frame on a child's socket; nullopt when it is not one.
std::optional<ImageRequest> ReadImageRequest(int socket) {
  int passed = -1;
  const std::optional<std::string> frame =
      wire::ReadFrameWithDescriptor(socket, kMaxControl, passed);
  if (passed >= 0) {
    ::close(passed);
    return std::nullopt;  // the program passes nothing here
  }
  if (!frame) {
    return std::nullopt;
  }
  wire::Reader in(*frame);
  ImageRequest request;
  request.path = in.Text();
  const bool has_partition = in.Bool();
  const std::uint32_t partition = in.U32();
  if (has_partition) {
    request.partition = partition;
  }
  return in.AtEnd() ? std::optional<ImageRequest>(std::move(request)) : std::nullopt;
}

void Reap(pid_t pid, int options, int* status = nullptr) {
  int ignored = 0;
  while (::waitpid(pid, status != nullptr ? status : &ignored, options) < 0 && errno == EINTR) {
  }
}

int EndChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  Reap(pid, 0, &status);
  return status;
}

class ReaderLoop {
 public:
  ReaderLoop(int control, const std::function<void()>& prepare,
             const std::function<void(int, const ImageRequest&)>& serve)
      : control_(control), self_(::getpid()), prepare_(prepare), serve_(serve) {}

  void Run() {
    int passed = -1;
    while (std::optional<std::string> frame =
               wire::ReadFrameWithDescriptor(control_, kMaxControl, passed)) {
      ReapDying();
      wire::Reader in(*frame);
      const auto op = static_cast<Op>(in.U8());
      const std::uint32_t id = in.U32();
      if (!in.AtEnd() || (op == Op::kNewChild) != (passed >= 0)) {
        break;  // the program and we disagree: stop
      }
      if (op == Op::kNewChild) {
        ForkChild(passed, id);
        continue;
      }
      if ((op != Op::kEndOf && op != Op::kForget) || !End(op, id)) {
        break;
      }
    }
    EndAll();
  }

 private:
  // A child for the program's socket, which closes here either way: only the child may hold
  // it, or the program would never see it end. One that cannot be forked leaves the socket
  // unanswered, which the program takes as a child that ended.
  void ForkChild(int socket, std::uint32_t id) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The image's child: only its socket, and it dies with the reader.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != self_) {
        ::_exit(1);
      }
      ::close(control_);
      prepare_();
      if (const std::optional<ImageRequest> request = ReadImageRequest(socket)) {
        serve_(socket, *request);
      }
      ::_exit(0);
    }
    ::close(socket);
    if (pid > 0) {
      children_[id] = pid;
    }
  }

  // Forget needs no answer, so its child is only killed here and reaped on a later turn: its
  // address space is torn down while the program goes on. End of needs the status, so waits.
  bool End(Op op, std::uint32_t id) {
    const auto found = children_.find(id);
    if (found == children_.end()) {
      return op != Op::kEndOf || Answer(std::nullopt);
    }
    const pid_t pid = found->second;
    children_.erase(found);
    if (op == Op::kForget) {
      ::kill(pid, SIGKILL);
      dying_.push_back(pid);
      return true;
    }
    return Answer(EndChild(pid));
  }

  bool Answer(std::optional<int> status) {
    // A child that could not be forked ended at once, as far as the program can tell.
    wire::Writer out;
    out.Bool(true);
    out.U32(static_cast<std::uint32_t>(status.value_or(SIGKILL)));
    return common::WriteAll(control_, out.TakeFrame());
  }

  void ReapDying() {
    std::erase_if(dying_, [](pid_t pid) {
      int status = 0;
      pid_t reaped = 0;
      do {
        reaped = ::waitpid(pid, &status, WNOHANG);
      } while (reaped < 0 && errno == EINTR);
      return reaped != 0;
    });
  }

  void EndAll() {
    for (const auto& [id, pid] : children_) {
      EndChild(pid);
    }
    for (const pid_t pid : dying_) {
      Reap(pid, 0);
    }
  }

  int control_;
  pid_t self_;
  const std::function<void()>& prepare_;
  const std::function<void(int, const ImageRequest&)>& serve_;
  std::map<std::uint32_t, pid_t> children_;
  std::vector<pid_t> dying_;
};

}  // namespace

void RunReaderLoop(int control, const std::function<void()>& prepare,
                   const std::function<void(int socket, const ImageRequest&)>& serve) {
  ReaderLoop(control, prepare, serve).Run();
}

}  // namespace reader
