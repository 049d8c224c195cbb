// Test helpers for the kernel: a throw-away folder standing for a host disk, environment
// variables set for one test, and the current installation pointed at a tree for one test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/win32/storage/installation.h"

namespace tamsel::test {

class HostTree {
 public:
  HostTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamsel-h3-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      root_ = pattern;
    }
  }
  ~HostTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // A file at `relative` ('/'-separated) with `contents`, creating its folders.
  std::filesystem::path File(const std::string& relative, const std::string& contents = "x") {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  std::filesystem::path Dir(const std::string& relative) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  std::filesystem::path root_;
};

// Sets (or with nullopt unsets) one environment variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) {
      old_ = old;
    }
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Points the kernel at an installation for one test; none afterwards, so no test sees
// another's tree or the host's own Wine prefix.
class ScopedInstallation {
 public:
  explicit ScopedInstallation(std::optional<win32::Installation> installation) {
    win32::UseInstallation(std::move(installation));
  }
  ~ScopedInstallation() { win32::UseInstallation(std::nullopt); }
  ScopedInstallation(const ScopedInstallation&) = delete;
  ScopedInstallation& operator=(const ScopedInstallation&) = delete;
};

}  // namespace tamsel::test
