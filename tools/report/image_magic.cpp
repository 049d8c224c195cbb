#include "report/image_magic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace tamsel::report {
namespace {

bool At(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

unsigned char Byte(std::string_view bytes, std::size_t offset) {
  return static_cast<unsigned char>(bytes[offset]);
}

// A boot sector or an MBR ends in 55 AA, which plenty of other files may also hold at 510;
// ask for more: a volume boot record starts with a jump, and an MBR's four entries each have
// a boot flag of 00 or 80 with at least one entry in use.
bool LooksLikeBootSector(std::string_view head) {
  if (head.size() < 512 || Byte(head, 510) != 0x55 || Byte(head, 511) != 0xAA) {
    return false;
  }
  const unsigned char jump = Byte(head, 0);
  if ((jump == 0xEB && Byte(head, 2) == 0x90) || jump == 0xE9) {
    return true;
  }
  bool used = false;
  for (std::size_t entry = 446; entry < 510; entry += 16) {
    const unsigned char flag = Byte(head, entry);
    if (flag != 0x00 && flag != 0x80) {
      return false;
    }
    used = used || Byte(head, entry + 4) != 0;
  }
  return used;
}

}  // namespace

bool LooksLikeDiskImage(std::string_view head, std::string_view tail) {
  return At(head, 0, "conectix") ||               // dynamic VHD's footer copy
         At(tail, 0, "conectix") ||               // fixed VHD
         At(head, 0, "KDMV") ||                   // sparse VMDK
         At(head, 0, "# Disk DescriptorFile") ||  // VMDK descriptor
         At(head, 0, "QFI\xFB") ||                // qcow, qcow2
         At(head, 0x40, "\x7F\x10\xDA\xBE") ||    // VDI
         At(head, 0, std::string_view("EVF\x09\x0D\x0A\xFF\x00", 8)) ||  // E01
         LooksLikeBootSector(head);
}

bool FileLooksLikeDiskImage(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  std::array<char, 4096> head{};
  std::array<char, 512> tail{};
  const ssize_t head_size = ::pread(fd, head.data(), head.size(), 0);
  if (head_size <= 0) {
    return false;
  }
  ssize_t tail_size = 0;
  if (info.st_size >= 1024) {
    tail_size = ::pread(fd, tail.data(), tail.size(), info.st_size - 512);
  }
  return LooksLikeDiskImage(
      std::string_view(head.data(), static_cast<std::size_t>(head_size)),
      std::string_view(tail.data(), tail_size > 0 ? static_cast<std::size_t>(tail_size) : 0));
}

}  // namespace tamsel::report
