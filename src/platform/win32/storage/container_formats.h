// The container formats, told by their magic, and the names of the files a disk is made of.
// One table serves the image module, which opens a disk by it, and tamsel-report's tree search,
// which must not take a segment, an extent or a parent for a disk of its own; so it lives
// outside the module, which is loaded and never included, and depends on nothing but the bytes
// and names it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/bytes/byte_source.h"

namespace win32 {

enum class Format { kRaw, kVhd, kVhdx, kVdi, kVmdk, kE01, kQcow };

// What is read of a file to tell its format: its first kHeadBytes (fewer when it is shorter) and,
// when it holds at least kTailBytes, its last kTailBytes (a fixed VHD's footer).
inline constexpr std::size_t kHeadBytes = 4096;
inline constexpr std::size_t kTailBytes = 512;

struct FormatRow {
  Format format;
  const char* name;        // as messages say it: "VHD", "qcow2", ...
  std::size_t magic_at;    // where the magic lies: in the head, or (at_tail) in the tail
  std::string_view magic;  // several rows may give one format
  bool at_tail;
};

std::span<const FormatRow> FormatTable();

// The container a file's head and tail say it is; kRaw for an MBR, GPT or boot sector at its
// start; nullopt for none of these (no disk image at all, as far as its bytes tell).
std::optional<Format> FormatOf(std::string_view head, std::string_view tail);

const char* FormatName(Format format);

// The files a split disk continues in, after `first`, in order: an E01's `.E02`.. `.E99`,
// `.EAA`.. (`.Ex02`.. for Ex01), a split raw's next numbers (`.001` after `.000`, `.002` after
// `.001`). Only `count` names are made; empty when `first` is no first segment by its name.
std::vector<std::string> FollowingSegmentNames(const std::string& first, unsigned count);

// Whether `name` (a file name, no folder) is the first segment of a split raw disk: `.000` or
// `.001`.
bool IsFirstSplitRawName(std::string_view name);

// The file names, as they are stored, that the head of a file of `format` names as parts of its
// disk: a VMDK descriptor's extents, and its parent, a qcow backing file or a VHD parent ("" for
// none). Only what the head holds; nothing for formats whose parts are found by name or by
// identifier.
struct PartNames {
  std::vector<std::string> extents;
  std::string parent;
};
PartNames PartNamesIn(Format format, std::string_view head);

// The same names in one list: the extents, then the parent.
std::vector<std::string> NamedParts(Format format, std::string_view head);

// How deep a chain of parents is followed: the named file's parents and theirs, at most this many
// links down, for the image module and the confined reader's rules alike.
inline constexpr int kMaxParentDepth = 8;

// `name` as a file beside `file`, the way the formats store their parents and extents: a relative
// name is relative to that file's folder, as `file` names it.
std::string Beside(const std::string& file, const std::string& name);

// Why a file is a part of some other disk whatever names it, for a file whose disk is not beside
// it ("an extent of a VMDK whose descriptor is not here"); nullopt for a file that is a disk of its
// own, or may be one.
std::optional<std::string> PartOfAnotherDisk(std::string_view name, std::optional<Format> format,
                                             std::string_view head);

// The quoted file names of a VMDK descriptor's extent lines (`RW 2048 SPARSE "disk.vmdk"`), in
// order, and its parent's name (`parentFileNameHint="base.vmdk"`), "" when it has none.
std::vector<std::string> VmdkExtentNames(std::string_view descriptor);
std::string VmdkParentName(std::string_view descriptor);

// The descriptor a VMDK file holds: the file itself when it is a descriptor file, else the
// embedded one a sparse extent header points at (when `head` reaches it); "" when none.
std::string_view VmdkDescriptorIn(std::string_view head);

// The file name a differencing VHD's dynamic header (its 1,024 bytes, or what of them there is)
// gives its parent: the last path component of its UTF-16BE parent name at 64, as UTF-8; the
// parent is looked for beside the child by it.
std::string VhdParentName(std::span<const std::uint8_t> dynamic_header);

// The paths a differencing VHDX's parent locator holds, as UTF-8 with Windows' `\` kept; each ""
// when the locator has none.
struct VhdxParentPaths {
  std::string relative, volume, absolute;
};

// The parent locator of the VHDX `file`, read from its region table and metadata region with
// bounded reads; nullopt for a file that is no differencing VHDX or whose locator cannot be read.
std::optional<VhdxParentPaths> VhdxParentLocator(const ByteSource& file);

// Where a differencing VHDX's parent is looked for, in the order the format asks for: its
// relative path (against the child's folder, `/` for `\`), then the file name of each of its
// paths beside the child, since another machine's drives mean nothing here. The first that
// exists is the parent, for the image module and the tree search alike.
std::vector<std::string> VhdxParentCandidates(const VhdxParentPaths& paths);

// The UUID a VDI header gives itself (`own`, at 0x188) or names as its parent's (at 0x1A8), as
// VirtualBox writes it in text; "" for no VDI or no UUID.
std::string VdiUuid(std::string_view head, bool own);

}  // namespace win32
