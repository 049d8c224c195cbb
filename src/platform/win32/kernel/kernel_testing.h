// Test seam of the kernel: lets a test make CreateFileA fail for one file whose version
// information stays readable, the one way to reach "read but not measurable" on a host where
// the test runs as root and permissions do not stop an open.
#pragma once

#include <optional>
#include <string>

namespace win32::testing {

// CreateFileA fails for `path` (a Windows path or a host path; matched as given and after
// resolution) until the next call; nullopt lifts it.
void FailCreateFileFor(std::optional<std::string> path);

}  // namespace win32::testing
