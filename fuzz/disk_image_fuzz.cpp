// Fuzzes the disk-image layer over bytes in memory: the container readers of our own (raw, VHD,
// VDI) handed to TSK as an external image, the partition table, the FAT or NTFS file system,
// and the lookups and reads that finding an installation makes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/open_image.h"

namespace {

// Owns its copy: the disk outlives the harness's view of the input.
class OwnedBytes final : public win32::ByteSource {
 public:
  OwnedBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    return win32::MemorySource(bytes_).ReadAt(offset, out);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

void Explore(const win32::Drive& drive, const std::string& folder) {
  for (const char* system : {"SYSTEM", "SYSTEM32"}) {
    const auto dir = drive.Match(folder, system);
    if (!dir) {
      continue;
    }
    const std::string system_dir = folder + "/" + *dir;
    for (const char* name : {"kernel32.dll", "WINSOCK.DLL", "ws2_32.dll", "rasapi32.dll"}) {
      const auto file = drive.Match(system_dir, name);
      if (!file) {
        continue;
      }
      const std::string path = system_dir + "/" + *file;
      (void)drive.Stat(path);
      auto opened = drive.Open(path);
      if (!opened) {
        continue;
      }
      const win32::DriveFile& bytes = **opened;
      std::uint8_t head[64] = {};
      const std::uint64_t size = bytes.Size();
      (void)bytes.ReadAt(0,
                         {head, size < sizeof head ? static_cast<std::size_t>(size) : sizeof head});
      if (size > 4) {
        (void)bytes.ReadAt(size - 4, {head, 4});
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto disk = disk::OpenContainerFrom(std::make_unique<OwnedBytes>(data, size));
  if (!disk) {
    return 0;
  }
  disk::OpenRequest request{
      "fuzz.img", std::nullopt,
      [](std::optional<unsigned>, std::string_view path) { return std::string(path); }};
  const auto image = disk::ReadVolumes(std::move(*disk), request, win32::FileIdentity{});
  if (!image) {
    return 0;
  }
  for (const disk::Volume& volume : image->volumes) {
    for (const std::string& folder : volume.root_folders) {
      Explore(*volume.drive, folder);
    }
    (void)volume.read_failure();
  }
  return 0;
}
