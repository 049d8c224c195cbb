// VHDX (Hyper-V's format) through libvhdi: fixed, dynamic and differencing, whose parent is
// looked for where its parent locator's relative path leads, then beside the child by the file
// name of each of its paths (win32::VhdxParentCandidates, which the tree search shares).
#pragma once

#include <memory>
#include <string>

#include "common/expected.h"
#include "platform/disk/containers/image_files.h"
#include "platform/win32/bytes/byte_source.h"

namespace disk {

// The disk and what kind it is ("VHDX fixed", "VHDX dynamic", "VHDX differencing").
struct VhdxDisk {
  std::unique_ptr<win32::ByteSource> bytes;
  std::string kind;
};

common::Expected<VhdxDisk, std::string> OpenVhdx(const std::string& path, ImageFiles& files);

}  // namespace disk
