// tamsel-image-reader: opens disk images for the program that started it. It loads the image
// libraries once, then serves each image the program names on descriptor 3 in a child of its
// own, confined (confinement.h) before a byte of the image is parsed. Not for users to run: it
// lives with the program's private executables.
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/reader/confinement.h"
#include "platform/reader/image_server.h"
#include "platform/reader/module_loading.h"
#include "platform/reader/reader_loop.h"

#ifdef TAMSEL_IMAGE_READER_TEST_HOOKS
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "common/write_all.h"
#include "platform/win32/storage/reader_wire.h"
#endif

namespace {

constexpr int kControl = 3;

#ifdef TAMSEL_IMAGE_READER_TEST_HOOKS
// One attempt of what a subverted reader would try, said as "what: refused (why)" or
// "what: allowed".
std::string Attempt(const char* what, int result) {
  return std::string(what) + (result < 0 ? std::string(": refused (") + std::strerror(errno) + ")"
                                         : std::string(": allowed"));
}

std::string TryToEscape(const std::string& image) {
  std::string report;
  const auto note = [&report](std::string line) { report += (report.empty() ? "" : "; ") + line; };
  int fd = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  note(Attempt("open /etc/passwd", fd));
  if (fd >= 0)
    ::close(fd);
  const std::string beside = image + ".written";
  fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  note(Attempt("write beside the image", fd));
  if (fd >= 0)
    ::close(fd);
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int connected = sock;
  if (sock >= 0) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(sock);
  }
  note(Attempt("connect", connected));
  // What reading needs stays allowed: an image's parts are found by listing its folder.
  const std::string folder = image.find('/') == std::string::npos
                                 ? std::string(".")
                                 : image.substr(0, image.rfind('/') + 1);
  fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  note(Attempt("list the image's folder", fd));
  if (fd >= 0)
    ::close(fd);
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  note(Attempt("execve /bin/true", ::execve("/bin/true", argv, environ)));
  return report;
}

const char* Hook() {
  const char* hook = std::getenv("TAMSEL_READER_TEST_HOOK");
  return hook != nullptr ? hook : "";
}
#endif

// One image in its own child, confined ahead as `confinement` says: confined to the image's
// files, then served.
void ServeOne(const reader::LoadedModule& module, reader::Confinement& confinement, int socket,
              const reader::ImageRequest& request) {
  reader::ConfineFilesTo(request.path, confinement);
#ifdef TAMSEL_IMAGE_READER_TEST_HOOKS
  if (std::string(Hook()) == "escape") {
    reader::AnswerError(socket, TryToEscape(request.path), confinement.GapsText());
    return;
  }
  if (std::string(Hook()) == "lie") {
    // An answer that promises volumes and ends: what a subverted reader might send.
    win32::reader_wire::Writer out;
    out.Text("");
    out.Bool(true);
    out.Text("raw");
    out.U64(1 << 20);
    out.U32(5);
    common::WriteAll(socket, out.TakeFrame());
    ::pause();
  }
  if (std::string(Hook()) == "crash") {
    // As a library's fault would: the reader's own handlers (a sanitizer's) set aside.
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
  }
#endif
  reader::ServeImage(socket, module, request, confinement.GapsText());
}

}  // namespace

int main() {
  // A reader outlives no program: one killed outright takes its reader, and so its children,
  // with it.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) {
    ::_exit(1);
  }
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  // Everything that maps code or reads files of the system happens here, once, before any
  // child confines itself: the module and its libraries, and the time zone the file systems'
  // local times need.
  const reader::LoadedModule module = reader::LoadImageModule();
  // Named, the zone is read once: with TZ unset the C library looks at /etc/localtime again
  // for every local time a file system converts.
  ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
  // Each child's own copy: set when it is forked, completed when it gets its image.
  reader::Confinement confinement;
  reader::RunReaderLoop(
      kControl, [&confinement] { confinement = reader::ConfineAhead(); },
      [&module, &confinement](int socket, const reader::ImageRequest& request) {
        ServeOne(module, confinement, socket, request);
      });
  // Nothing left to tidy: what the libraries hold goes with the process.
  ::_exit(0);
}
