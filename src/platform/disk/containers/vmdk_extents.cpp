#include "platform/disk/containers/vmdk_extents.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/win32/bytes/byte_view.h"

namespace disk {
namespace {

constexpr std::uint64_t kSector = 512;
// A descriptor is a few hundred bytes of text; qemu-img and VMware reserve 1 to 20 sectors.
constexpr std::uint64_t kMaxDescriptor = 64 * 1024;

// The quoted file names of the descriptor's extent lines ("RW 2048 SPARSE "disk.vmdk"").
std::vector<std::string> ExtentNames(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.starts_with("RW ") && !line.starts_with("RDONLY ") &&
        !line.starts_with("NOACCESS ")) {
      continue;
    }
    const std::size_t open = line.find('"');
    const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close != std::string_view::npos) {
      names.emplace_back(line.substr(open + 1, close - open - 1));
    }
  }
  return names;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::string CheckMonolithicVmdkNamesItself(const win32::ByteSource& file, const std::string& path) {
  // The sparse extent header: "KDMV", then the descriptor's place and length in sectors at
  // offsets 28 and 36. A header without a descriptor is one extent of a set that a descriptor
  // file of its own names; that file, not this one, says which extents belong.
  const auto header = win32::ReadFixed<44>(file, 0);
  if (!header) {
    return "";
  }
  const win32::ByteView view(*header);
  if (view.U32(0) != std::optional<std::uint32_t>(0x564D444Bu)) {
    return "";
  }
  const std::uint64_t at = view.U64(28).value_or(0);
  const std::uint64_t sectors = view.U64(36).value_or(0);
  if (at == 0 || sectors == 0) {
    return "";
  }
  if (sectors > kMaxDescriptor / kSector || at > file.Size() / kSector) {
    return "the descriptor lies outside the file";
  }
  const auto text = win32::ReadRange(file, at * kSector, sectors * kSector);
  if (!text) {
    return "the descriptor lies outside the file";
  }
  const std::string_view descriptor(reinterpret_cast<const char*>(text->data()), text->size());
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (const std::string& name : ExtentNames(descriptor.substr(0, descriptor.find('\0')))) {
    const std::string beside = (folder / name).string();
    if (!SameFile(beside, path)) {
      return "its descriptor names " + name +
             " as its data, not this file (renamed, linked or copied under another name?)";
    }
  }
  return "";
}

}  // namespace disk
