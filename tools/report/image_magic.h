// Whether a host file is a disk image, told by its content as the image readers would, not by
// its name: collections name their images every way (.img, .hdd, .001, none at all).
#pragma once

#include <string_view>

namespace tamsel::report {

// `head`: the file's first bytes (up to 4 KiB); `tail`: its last 512 bytes (a fixed VHD's
// footer), empty when the file is shorter.
bool LooksLikeDiskImage(std::string_view head, std::string_view tail);

// Reads what LooksLikeDiskImage needs from the regular file open on `fd`.
bool FileLooksLikeDiskImage(int fd);

}  // namespace tamsel::report
