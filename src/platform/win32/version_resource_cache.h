// The version resource of the last file asked about, per process. GetFileVersionInfoSizeA and
// then GetFileVersionInfoA on one file would otherwise locate its resource twice. Only where
// the resource lies (or why there is none) is kept, never its bytes: every call opens the file
// again, and the remembered answer counts only for the same host path whose open file still
// has the identity it had (device, inode, size, mtime, ctime) and had settled when it was seen.
#pragma once

#include <string>

#include "platform/win32/version_resource.h"

namespace win32 {

enum class ResourceBytes { kNeeded, kNotNeeded };

// ReadVersionResource(host), with the location taken from the last answer when that still
// counts. With kNotNeeded a remembered answer reads nothing, and `bytes` stays empty.
VersionResourceResult CachedVersionResource(const std::string& host, ResourceBytes bytes);

}  // namespace win32
