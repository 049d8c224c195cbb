// The file version a.b.c.d of a VS_FIXEDFILEINFO (dwFileVersionMS/LS): decoded here only, for
// GetVersionExA and the tools alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace win32 {

struct FixedFileVersion {
  std::uint16_t major = 0;     // high word of dwFileVersionMS
  std::uint16_t minor = 0;     // low word of dwFileVersionMS
  std::uint16_t build = 0;     // high word of dwFileVersionLS
  std::uint16_t revision = 0;  // low word of dwFileVersionLS

  std::string ToString() const;  // "a.b.c.d"
  friend bool operator==(const FixedFileVersion&, const FixedFileVersion&) = default;
};

// From a buffer filled by GetFileVersionInfoA, through VerQueryValueA's "\"; nullopt when the
// block carries no fixed file information.
std::optional<FixedFileVersion> FixedFileVersionIn(const void* version_buffer);
// The same for a file name as the version calls take it; nullopt also when the file has no
// readable version information.
std::optional<FixedFileVersion> ReadFixedFileVersion(const std::string& file_name);

}  // namespace win32
