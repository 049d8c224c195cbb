// Case-folded listings of host directories, kept per process, for resolving Windows names
// that the disk spells differently ("winsock.dll" against "WINSOCK.DLL"): a SYSTEM folder
// holds some 2000 names, and an analysis asks it for a dozen. A listing is keyed by the
// directory's host path and counts only while the directory keeps the identity (device,
// inode, size, mtime, ctime) it had when listed, checked with one stat on every use; one
// listed less than 2 s after the directory last changed is not kept (see SettledAt), so a
// directory that changes is listed again. At most kMaxListings directories are kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace win32 {

inline constexpr std::size_t kMaxListings = 64;

// The first entry of `dir`, in byte order, that equals `name` with ASCII letters folded;
// nullopt when none does or `dir` cannot be listed.
std::optional<std::string> FirstFoldedMatch(const std::string& dir, std::string_view name);

}  // namespace win32
