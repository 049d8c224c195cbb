// Which files of one folder are parts of a disk rather than disks: a segment belongs to the first
// one beside it, a VirtualBox machine's base disk to its snapshots, so a tree search hands out
// that disk once and not its parts. A part whose disk is not in the folder is an error record of
// its own, saying what it is. Parts are told by the same format table the image module opens
// disks by; the files a disk names by path are found across the whole tree (NamedFiles).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "report/image_magic.h"

namespace tamsel::report {

class FolderParts {
 public:
  // Each regular file of the folder, with its bytes when it looks like a disk image; only what
  // it names is kept, not its bytes.
  void Add(const std::string& name, const std::optional<FileBytes>& bytes);
  // An image of the folder's `Snapshots` folder, whose parent VirtualBox keeps here.
  void AddSnapshot(const FileBytes& bytes);
  // Once every file is added.
  void Finish();

  bool Image(const std::string& name) const { return images_.count(name) != 0; }
  // A part of a disk that is here: not handed out.
  bool Claimed(const std::string& name) const { return claimed_.count(name) != 0; }
  // A part whose disk is not here, and what it is; nullopt for a disk.
  std::optional<std::string> Orphan(const std::string& name) const;

 private:
  std::set<std::string> present_, images_, claimed_;
  std::vector<std::string> first_segments_;  // E01s and split raws' first parts
  std::map<std::string, std::string> vdi_by_uuid_;
  std::vector<std::string> vdi_parents_;  // the parent UUIDs differencing VDIs name
  std::map<std::string, std::string> orphans_;
};

}  // namespace tamsel::report
