#include <cstring>

#include "platform/disk/containers/container.h"

namespace disk {

Format DetectFormat(const win32::ByteSource& file) {
  const auto head = win32::ReadFixed<512>(file, 0);
  const auto tail =
      file.Size() >= 512 ? win32::ReadFixed<512>(file, file.Size() - 512) : std::nullopt;
  const auto starts = [&](const char* magic, std::size_t at = 0) {
    return head && std::memcmp(head->data() + at, magic, std::strlen(magic)) == 0;
  };
  if (starts("conectix") || (tail && std::memcmp(tail->data(), "conectix", 8) == 0)) {
    return Format::kVhd;
  }
  if (starts("\x7F\x10\xDA\xBE", 0x40)) {
    return Format::kVdi;
  }
  if (starts("KDMV") || starts("COWD") || starts("# Disk DescriptorFile")) {
    return Format::kVmdk;
  }
  if (starts("EVF\x09\x0D\x0A\xFF")) {
    return Format::kE01;
  }
  if (starts("QFI\xFB")) {
    return Format::kQcow2;
  }
  return Format::kRaw;
}

}  // namespace disk
