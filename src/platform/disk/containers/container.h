// The disk inside a container file: which format the file is, told by its magic, and for the
// formats we read ourselves (VHD, VDI) the disk's bytes. A damaged or truncated container is
// an error naming what is wrong, never a disk of zeros.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/expected.h"
#include "platform/win32/bytes/byte_source.h"
#include "platform/win32/storage/container_formats.h"

namespace disk {

using win32::FollowingSegmentNames;
using win32::Format;
using win32::FormatOf;
using win32::IsFirstSplitRawName;
using win32::kHeadBytes;
using win32::kTailBytes;
using win32::VdiUuid;
using win32::VmdkDescriptorIn;

// What the first and last bytes of a file say it is, by the format table; raw when they name
// no container. A file that only starts like a VHD (its footer copy at offset 0, the footer at
// the end gone) is still kVhd, so that its damage is reported rather than read as raw.
Format DetectFormat(const win32::ByteSource& file);

// A file's head and tail as the format table reads them.
struct HeadAndTail {
  std::string head, tail;
};
HeadAndTail HeadAndTailOf(const win32::ByteSource& file);

using DiskResult = common::Expected<std::unique_ptr<win32::ByteSource>, std::string>;

// Opens the parent a differencing image names (the name as stored in the child), at `depth`
// links down the chain. Called before the child's block table is read, so that a chain too long
// or looping costs nothing.
using ParentOpener = std::function<DiskResult(const std::string& name, int depth)>;

using win32::kMaxParentDepth;

struct Disk {
  std::unique_ptr<win32::ByteSource> bytes;
  std::string container;  // "VHD fixed", "VHD dynamic", "VHD differencing", "VDI fixed", ...
};
using OpenedDisk = common::Expected<Disk, std::string>;

// A fixed, dynamic or differencing VHD; the parent of a differencing one through `parent`.
OpenedDisk OpenVhd(std::unique_ptr<win32::ByteSource> file, const ParentOpener& parent, int depth);
// A fixed, dynamic or differencing VDI; a differencing one names its parent by the parent's
// UUID (as text, 8-4-4-4-12 hex), which `parent` finds.
OpenedDisk OpenVdi(std::unique_ptr<win32::ByteSource> file, const ParentOpener& parent, int depth);

}  // namespace disk
