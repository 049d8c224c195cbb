// Whether a host file is a disk image, told by its content as the image module tells it (one
// table of formats serves both), not by its name: collections name their images every way
// (.img, .hdd, .001, none at all).
#pragma once

#include <string_view>

#include "platform/win32/storage/file_bytes.h"

namespace tamsel::report {

using win32::FileBytes;
using win32::HeadAndTail;

// `head`: the file's first bytes (up to win32::kHeadBytes); `tail`: its last win32::kTailBytes,
// empty when the file is shorter.
bool LooksLikeDiskImage(std::string_view head, std::string_view tail);

// Reads what LooksLikeDiskImage needs from the regular file open on `fd`.
bool FileLooksLikeDiskImage(int fd);

}  // namespace tamsel::report
