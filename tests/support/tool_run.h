// Runs a built tool as a user would, with a pinned environment, and keeps what it wrote: for
// the end-to-end tests of the companion tools.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

struct ToolOutcome {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, when one did
  std::string out, err;
};

struct ToolRun {
  std::filesystem::path tool;
  std::vector<std::string> args;
  // Added to TZ, LC_ALL, HOME and WINEPREFIX, which are pinned so that no installation is
  // discovered unless WINDIR is given.
  std::vector<std::string> env;
  std::string input;                     // standard input's bytes
  std::optional<std::string> out_path;   // standard output goes here instead ("/dev/full")
  std::optional<std::string> directory;  // the working directory
  bool close_out = false;                // standard output closed instead
  // Standard output a pipe whose reader has gone, with SIGPIPE ignored as some launchers
  // leave it for their children.
  bool closed_pipe = false;
  // The whole run's address-space limit (RLIMIT_AS) in bytes, as a low ulimit -v gives it.
  std::optional<rlim_t> address_space = std::nullopt;
};

inline std::string SlurpFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline ToolOutcome RunTool(const ToolRun& run) {
  namespace fs = std::filesystem;
  std::string templ = (fs::temp_directory_path() / "tamsel-tool-run-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return {};
  }
  const fs::path scratch = templ;
  fs::create_directories(scratch / "home");
  std::vector<std::string> env = run.env;
  env.push_back("TZ=UTC0");
  env.push_back("LC_ALL=C");
  env.push_back("HOME=" + (scratch / "home").string());
  env.push_back("WINEPREFIX=" + (scratch / "no-prefix").string());
  std::vector<std::string> argv_text = {run.tool.string()};
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argv_text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  const fs::path in_file = scratch / "in";
  const fs::path out_file = run.out_path ? fs::path(*run.out_path) : scratch / "out";
  const fs::path err_file = scratch / "err";
  std::ofstream(in_file, std::ios::binary) << run.input;
  int pipe_ends[2] = {-1, -1};
  if (run.closed_pipe && ::pipe(pipe_ends) == 0) {
    ::close(pipe_ends[0]);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(in_file.c_str(), O_RDONLY);
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    if (run.close_out) {
      ::close(1);
    }
    if (run.closed_pipe) {
      ::dup2(pipe_ends[1], 1);
      ::signal(SIGPIPE, SIG_IGN);
    }
    ::dup2(err, 2);
    if (run.address_space) {
      const rlimit limit{*run.address_space, *run.address_space};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (run.directory && ::chdir(run.directory->c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pipe_ends[1] >= 0) {
    ::close(pipe_ends[1]);
  }
  ToolOutcome outcome;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) {
      outcome.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      outcome.signal = WTERMSIG(status);
    }
  }
  if (!run.out_path) {
    outcome.out = SlurpFile(out_file);
  }
  outcome.err = SlurpFile(err_file);
  fs::remove_all(scratch);
  return outcome;
}

}  // namespace tamsel::testing
