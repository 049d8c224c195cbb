// The version resource of the last file asked about, per process. GetFileVersionInfoSizeA and
// then GetFileVersionInfoA on one file would otherwise open, locate and read it twice. The
// answer (the resource's location and bytes, or why there is none) counts only for the same
// host path whose file, as stat sees it now, still has the identity it had (device, inode,
// size, mtime, ctime) and had settled when it was read; else the file is opened and read
// again.
#pragma once

#include <string>

#include "platform/win32/version/version_resource.h"

namespace win32 {

enum class ResourceBytes { kNeeded, kNotNeeded };

// ReadVersionResource(host), or the last answer when that still counts. With kNotNeeded
// `bytes` stays empty.
VersionResourceResult CachedVersionResource(const std::string& host, ResourceBytes bytes);

}  // namespace win32
