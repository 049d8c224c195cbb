#include "platform/win32/version/fixed_file_version.h"

#include "platform/win32/version/version_resource.h"

namespace win32 {

std::string FixedFileVersion::ToString() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
         std::to_string(revision);
}

std::optional<FixedFileVersion> FixedFileVersionOf(const VersionBlock& block) {
  const auto fixed = block.FixedInfo();
  if (!fixed) {
    return std::nullopt;
  }
  const std::uint32_t ms = *fixed->U32(8);
  const std::uint32_t ls = *fixed->U32(12);
  return FixedFileVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms),
                          static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls)};
}

std::optional<FixedFileVersion> ReadFixedFileVersion(const std::filesystem::path& path) {
  const auto location = ResolvePath(path.string());
  if (!location) {
    return std::nullopt;
  }
  const auto resource = ReadVersionResource(*location);
  if (!resource) {
    return std::nullopt;
  }
  const auto block = VersionBlock::Parse(ByteView(resource->bytes));
  return block ? FixedFileVersionOf(*block) : std::nullopt;
}

}  // namespace win32
