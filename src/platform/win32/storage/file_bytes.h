// What a host file says of itself as a disk image: its format, told by the bytes the format table
// reads, and the files of its disk it names. One reading serves the tree search, which must not
// take a part for a disk of its own, and the confined reader, which may read a disk's parts only;
// both read the names as the image module does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/storage/container_formats.h"

namespace win32 {

// A file's head (up to kHeadBytes) and tail (its last kTailBytes, empty when it is shorter),
// kept, with the format they give. For a differencing VHDX, whose parent is named beyond its
// head, also where that parent is looked for, in order.
struct FileBytes {
  std::string head, tail;
  std::optional<Format> format;
  std::vector<std::string> parent_candidates;
};

// The bytes of the regular file open on `fd`, read with bounded reads; nullopt for no regular
// file or no disk image.
std::optional<FileBytes> HeadAndTail(int fd);

// The names of the files `bytes` names as parts of its disk, each to be resolved against the
// folder open on `dir_fd`, which holds the file: its extents, and its parent, for a VHDX the
// first of its candidates that exists, whatever it is ("" for none).
PartNames PartNamesFrom(int dir_fd, const FileBytes& bytes);

}  // namespace win32
