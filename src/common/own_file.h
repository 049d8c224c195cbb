// Where a program of ours finds a file of ours it needs at run time (the image module, the image
// reader, the clipboard helper), by one rule: a program of the build tree takes the build tree's
// file, never an installed one, which may be of another version; an installed program takes the
// file beside it as installed (so an installation moved to another prefix still finds it), else
// the one where the build installed it. The build tree is told by the folders' identity, not
// their spelling, so a symlink to the tree or a path through ".." counts as the tree.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

namespace common {

struct OwnFilePlaces {
  std::string build_tree;        // a program in this folder, or below it, is of the build tree
  std::string build_file;        // the file a program of the build tree takes
  std::string from_program_dir;  // installed: the file relative to the program's folder
  std::string install_path;      // installed: where the build installed it; "" for nowhere
};

// Whether `folder` is `tree` or lies below it.
inline bool FolderWithin(const std::string& folder, const std::string& tree) {
  struct stat tree_info {};
  if (tree.empty() || ::stat(tree.c_str(), &tree_info) != 0) {
    return false;
  }
  std::string at = folder;
  // Each step up adds "/..": a tree deeper than this is not looked for.
  for (int depth = 0; depth < 64; ++depth) {
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0) {
      return false;
    }
    if (info.st_dev == tree_info.st_dev && info.st_ino == tree_info.st_ino) {
      return true;
    }
    struct stat up {};
    const std::string parent = at + "/..";
    if (::stat(parent.c_str(), &up) != 0 ||
        (up.st_dev == info.st_dev && up.st_ino == info.st_ino)) {
      return false;  // the root
    }
    at = parent;
  }
  return false;
}

// The folder of the running program, as the kernel names its executable; "" when unknown.
inline std::string ProgramFolder() {
  std::array<char, 4096> exe{};
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  const std::string self(exe.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash == 0 ? 1 : slash);
}

// Whether `path` is a regular file this process may run: a folder passes access(X_OK) too.
inline bool IsExecutable(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The file a program in `program_dir` takes. The caller judges whether it is usable
// (IsExecutable, for a program).
inline std::string FindOwnFile(const std::string& program_dir, const OwnFilePlaces& places) {
  if (FolderWithin(program_dir, places.build_tree)) {
    return places.build_file;
  }
  if (!places.from_program_dir.empty() && !program_dir.empty()) {
    const std::string beside = program_dir + "/" + places.from_program_dir;
    if (::access(beside.c_str(), F_OK) == 0) {
      return beside;
    }
  }
  return places.install_path;
}

}  // namespace common
