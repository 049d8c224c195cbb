// The data files a VMDK names. libvmdk opens each extent by the file name its descriptor holds,
// looked up beside the file it was given; a monolithic disk (sparse or streamOptimized, whose
// descriptor is inside it) renamed or linked under another name would then read whatever file
// of the old name lies beside it: another disk's data, reported as this one's. So a monolithic
// disk must name itself.
#pragma once

#include <string>

#include "platform/win32/bytes/byte_source.h"

namespace disk {

// "" when `file` (opened from `path`) is a monolithic VMDK whose descriptor names `path`
// itself, or is not a monolithic VMDK at all; else what is wrong, for the user.
std::string CheckMonolithicVmdkNamesItself(const win32::ByteSource& file, const std::string& path);

}  // namespace disk
