// Whether a host file is a disk image, told by its content as the image module tells it (one
// table of formats serves both), not by its name: collections name their images every way
// (.img, .hdd, .001, none at all).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/storage/container_formats.h"

namespace tamsel::report {

// `head`: the file's first bytes (up to win32::kHeadBytes); `tail`: its last win32::kTailBytes,
// empty when the file is shorter.
bool LooksLikeDiskImage(std::string_view head, std::string_view tail);

// Reads what LooksLikeDiskImage needs from the regular file open on `fd`.
bool FileLooksLikeDiskImage(int fd);

// The same bytes, kept, with the format they give; nullopt for no disk image. For a differencing
// VHDX, whose parent is named beyond its head, also where that parent is looked for, in order.
struct FileBytes {
  std::string head, tail;
  std::optional<win32::Format> format;
  std::vector<std::string> parent_candidates;
};
std::optional<FileBytes> HeadAndTail(int fd);

}  // namespace tamsel::report
