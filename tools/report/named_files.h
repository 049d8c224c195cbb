// Which files of a whole tree are parts of a disk that another file of the tree names: an extent,
// a parent or a backing file, named by a relative path into another folder or an absolute one as
// well as by a name beside it. A tree search hands such a file out as no disk of its own, in
// whichever order it meets the two; so every disk of the tree is looked at before any is handed
// out, and only the files' identities are kept, never their bytes.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/image_magic.h"

namespace tamsel::report {

class NamedFiles {
 public:
  // A disk image of the tree, `name` in the folder open on `dir_fd`: the files it names, found as
  // the image module finds them, each name resolved against that folder.
  void Add(int dir_fd, const std::string& name, const FileBytes& bytes);
  // Once the whole tree is added.
  void Finish();
  // Whether the file `name` in the folder open on `dir_fd` is a part of another disk of the tree.
  // The files of a loop of parents that no disk outside the loop names are none: each is handed
  // out, and says its chain loops.
  bool Claimed(int dir_fd, const std::string& name) const;

 private:
  using Identity = std::pair<dev_t, ino_t>;
  std::map<Identity, std::vector<Identity>> names_;  // each image of the tree: what it names
  std::set<Identity> claimed_;
};

}  // namespace tamsel::report
