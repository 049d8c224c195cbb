// The file version a.b.c.d of a version block's VS_FIXEDFILEINFO (dwFileVersionMS/LS).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/win32/version/version_block.h"

namespace win32 {

struct FixedFileVersion {
  std::uint16_t major = 0;     // high word of dwFileVersionMS
  std::uint16_t minor = 0;     // low word of dwFileVersionMS
  std::uint16_t build = 0;     // high word of dwFileVersionLS
  std::uint16_t revision = 0;  // low word of dwFileVersionLS

  std::string ToString() const;  // "a.b.c.d"
  friend bool operator==(const FixedFileVersion&, const FixedFileVersion&) = default;
};

// nullopt when the block has no fixed file information (see VersionBlock::FixedInfo).
std::optional<FixedFileVersion> FixedFileVersionOf(const VersionBlock& block);
// nullopt also when the file has no readable version resource.
std::optional<FixedFileVersion> ReadFixedFileVersion(const std::filesystem::path& path);

}  // namespace win32
