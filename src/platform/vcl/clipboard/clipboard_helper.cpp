#include "platform/vcl/clipboard/clipboard_helper.h"
#include "common/own_file.h"
#include "common/write_all.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace vcl {

const ClipboardHelperPlaces& ConfiguredClipboardHelperPlaces() {
  static const ClipboardHelperPlaces places{TAMSEL_BUILD_PROGRAM_DIR, TAMSEL_BUILD_CLIPBOARD_HELPER,
                                            TAMSEL_INSTALLED_CLIPBOARD_HELPER};
  return places;
}

std::string FindClipboardHelper(std::string_view application_dir,
                                const ClipboardHelperPlaces& places) {
  const std::string candidate = common::FindOwnFile(
      std::string(application_dir),
      {places.build_program_dir, places.build_helper, places.installed_from_program_dir, ""});
  return common::IsExecutable(candidate) ? candidate : std::string();
}

bool StartClipboardHelper(const std::string& helper_path, std::string_view utf8_text) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Nothing of ours but the pipe reaches the helper, which outlives us.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // Its own session, away from our terminal's hang-up; default signals and an empty mask,
  // whatever Qt has set for its threads.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGHUP);
  sigaddset(&default_signals, SIGINT);
  sigaddset(&default_signals, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char* argv[] = {const_cast<char*>(helper_path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper_path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipe_fds[0]);
  if (spawned != 0) {
    close(pipe_fds[1]);
    return false;
  }
  // A helper that dies early must cost us a failed write, not the process: we are ending anyway.
  std::signal(SIGPIPE, SIG_IGN);
  const bool written = common::WriteAll(pipe_fds[1], utf8_text);
  close(pipe_fds[1]);
  return written;
}

}  // namespace vcl
