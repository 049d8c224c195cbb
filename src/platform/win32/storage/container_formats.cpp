/*
 * Recognises a disk image by its magic bytes or boot sector layout and works out which other files
 * its disk needs. The format found by FormatOf selects how PartNamesIn digs stored names out of
 * the head of a VMDK, qcow or VHD; Beside then turns such a name into a path. Split images go by
 * file name alone, while a VHDX is followed through a ByteSource from region table to metadata
 * table to parent locator, whose paths VhdxParentCandidates puts in search order. No state is kept
 * between calls, so callers pass the format and the head each time.
 */
#include "platform/win32/storage/container_formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "common/utf16_text.h"
#include "platform/win32/bytes/byte_view.h"

namespace win32 {
namespace {

using namespace std::string_view_literals;

// FormatOf takes the first row that matches, and FormatName the first row of a format, so rows of
// one format must share a name. The sv suffix matters: the E01 magic ends in a NUL byte, which a
// plain C string would lose.
constexpr std::array kTable{
    // A dynamic VHD keeps a copy of its footer at 0; a fixed one only the footer at the end.
    FormatRow{Format::kVhd, "VHD", 0, "conectix"sv, false},
    FormatRow{Format::kVhd, "VHD", 0, "conectix"sv, true},
    FormatRow{Format::kVhdx, "VHDX", 0, "vhdxfile"sv, false},
    FormatRow{Format::kVdi, "VDI", 0x40, "\x7F\x10\xDA\xBE"sv, false},
    FormatRow{Format::kVmdk, "VMDK", 0, "KDMV"sv, false},
    FormatRow{Format::kVmdk, "VMDK", 0, "COWD"sv, false},  // ESX's older sparse extents
    FormatRow{Format::kVmdk, "VMDK", 0, "# Disk DescriptorFile"sv, false},
    FormatRow{Format::kE01, "E01", 0, "EVF\x09\x0D\x0A\xFF\x00"sv, false},
    FormatRow{Format::kQcow, "qcow2", 0, "QFI\xFB"sv, false},
};

// The size test comes first because substr throws when the offset lies past the end; a short or
// empty head simply does not match.
bool At(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// Goes through unsigned char so that a byte such as 0xAA compares as 170 and not as a negative
// number. There is no bounds check here: callers test the size first.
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
  // EB xx 90 is a short jump followed by a NOP, E9 a near jump; either one settles it without
  // looking at the partition entries.
  const unsigned char jump = Byte(head, 0);
  if ((jump == 0xEB && Byte(head, 2) == 0x90) || jump == 0xE9) {
    return true;
  }
  bool used = false;
  // The four 16-byte entries start at 446, 462, 478 and 494. One bad boot flag rejects the sector
  // at once.
  for (std::size_t entry = 446; entry < 510; entry += 16) {
    const unsigned char flag = Byte(head, entry);
    if (flag != 0x00 && flag != 0x80) {
      return false;
    }
    // Byte 4 of an entry is its partition type, zero for an unused entry. A sector with 55 AA and
    // an all-zero table is therefore not taken for a disk.
    used = used || Byte(head, entry + 4) != 0;
  }
  return used;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Accepts ASCII digits whatever the locale; empty text is not a number.
bool Digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return !text.empty();
}

// Reads `width` bytes, at most 8, most significant first: 00 00 02 00 gives 512. The caller must
// have checked that they lie inside `bytes`.
std::uint64_t BigAt(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    value = value << 8 | Byte(bytes, at + static_cast<std::size_t>(i));
  }
  return value;
}

// Walks from the last byte to the first, so 01 02 gives 0x0201. It has the same precondition as
// BigAt.
std::uint64_t LittleAt(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | Byte(bytes, at + static_cast<std::size_t>(i));
  }
  return value;
}

// A VMDK extent's own name as VMware and qemu-img write them: `-flat`, `-fNNN`, `-sNNN`.
bool IsVmdkExtentName(std::string_view name) {
  if (!EndsWith(name, ".vmdk")) {
    return false;
  }
  const std::string_view stem = name.substr(0, name.size() - 5);
  if (EndsWith(stem, "-flat")) {
    return true;
  }
  // For `disk-s001.vmdk` the stem is `disk-s001`: the hyphen is fifth from the end, then the
  // letter, then three digits. The length test keeps the indexes in range and asks for at least
  // one character before the hyphen.
  return stem.size() > 5 && stem[stem.size() - 5] == '-' &&
         (stem[stem.size() - 4] == 's' || stem[stem.size() - 4] == 'f') &&
         Digits(stem.substr(stem.size() - 3));
}

// The text between the quotes after `key` on its line, "" when none.
std::string Quoted(std::string_view line) {
  const std::size_t open = line.find('"');
  // A missing opening quote is carried over as npos, so one test below covers both a line without
  // quotes and one whose quote is never closed.
  const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
  return close == std::string_view::npos ? std::string()
                                         : std::string(line.substr(open + 1, close - open - 1));
}

// Passes each line without its LF or CRLF ending, blank lines included, and a last line that has
// no newline too. The views point into `text`, so a callback must copy what it keeps.
template <class Each>
void ForEachLine(std::string_view text, Each&& each) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    each(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
}

// A GUID's 16 bytes as VHDX stores them (its first three fields little-endian), from its text.
constexpr std::array<std::uint8_t, 16> Guid(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  // Entry i says where the i-th byte of the text is stored: 8B7CA206 at the start of a GUID
  // becomes 06 A2 7C 8B.
  constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  const auto nibble = [](char c) {
    // Setting bit 0x20 lowers a letter, so both cases work. Nothing is validated; the function is
    // meant for well-formed literals such as the constants below.
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  };
  std::size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    if (text[at] == '-') {
      ++at;
    }
    bytes[static_cast<std::size_t>(kOrder[i])] =
        static_cast<std::uint8_t>(nibble(text[at]) << 4 | nibble(text[at + 1]));
    at += 2;
  }
  return bytes;
}

constexpr auto kVhdxMetadataRegion = Guid("8B7CA206-4790-4B9A-B8FE-575F050F886E");
constexpr auto kVhdxFileParameters = Guid("CAA16737-FA36-4D43-B3B6-33F0AA44E76B");
constexpr auto kVhdxParentLocatorItem = Guid("A8D35F2D-B30B-454D-ABF7-D3D84834AB0C");
constexpr auto kVhdxParentLocatorType = Guid("B04AEFB7-D19E-4A81-B789-25B8E9445913");
// With 32-byte entries and a 32-byte header this caps a table at 2047 * 32 + 32 = 65,536 bytes.
constexpr std::uint32_t kVhdxMaxEntries = 2047;            // in a region or metadata table
constexpr std::uint32_t kVhdxMaxLocatorBytes = 64 * 1024;  // far above any real locator

bool GuidAt(const ByteView& view, std::size_t at, const std::array<std::uint8_t, 16>& guid) {
  const auto bytes = view.Sub(at, 16);
  return bytes && std::equal(guid.begin(), guid.end(), bytes->data());
}

// The `count` entries of `size` bytes after a table header of `header` bytes at `at`.
std::optional<std::vector<std::uint8_t>> ReadTable(const ByteSource& file, std::uint64_t at,
                                                   std::size_t header, std::uint32_t count,
                                                   std::size_t size) {
  // The count comes from the file, so it is capped before it decides how much is read.
  if (count > kVhdxMaxEntries) {
    return std::nullopt;
  }
  // The header is part of the result, so offsets in the returned table count from the table's
  // start and entries begin at `header`.
  return ReadRange(file, at, header + count * size);
}

// The metadata region's offset, from the first region table that has one (the second is a copy).
std::optional<std::uint64_t> VhdxMetadataAt(const ByteSource& file) {
  // The tables lie at 192 KiB and 256 KiB. A table with a wrong signature, too large a count or no
  // metadata entry makes the loop try the next one.
  for (const std::uint64_t table_at : {std::uint64_t{192} << 10, std::uint64_t{256} << 10}) {
    const auto head = ReadFixed<16>(file, table_at);
    if (!head || std::memcmp(head->data(), "regi", 4) != 0) {
      continue;
    }
    const auto table = ReadTable(file, table_at, 16, *ByteView(*head).U32(8), 32);
    if (!table) {
      continue;
    }
    const ByteView view(*table);
    for (std::size_t entry = 16; entry + 32 <= view.size(); entry += 32) {
      if (GuidAt(view, entry, kVhdxMetadataRegion)) {
        // An entry is the region's GUID, then its 64-bit file offset at 16. The loop condition
        // guarantees all 32 bytes are there, so the dereference holds.
        return *view.U64(entry + 16);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::span<const FormatRow> FormatTable() {
  return kTable;
}

// The magics come before the boot sector test because that one is only a heuristic: a fixed VHD
// starts with the guest's own MBR and would pass as raw if its footer were not looked at first.
std::optional<Format> FormatOf(std::string_view head, std::string_view tail) {
  for (const FormatRow& row : kTable) {
    if (At(row.at_tail ? tail : head, row.magic_at, row.magic)) {
      return row.format;
    }
  }
  if (LooksLikeBootSector(head)) {
    return Format::kRaw;
  }
  return std::nullopt;
}

const char* FormatName(Format format) {
  for (const FormatRow& row : kTable) {
    if (row.format == format) {
      return row.name;
    }
  }
  // kRaw has no row in the table, since it has no magic, and ends up here.
  return "raw";
}

bool IsFirstSplitRawName(std::string_view name) {
  return EndsWith(name, ".000") || EndsWith(name, ".001");
}

// Works on the name alone and never looks at the disk, so the caller has to find out which of the
// names exist.
std::vector<std::string> FollowingSegmentNames(const std::string& first, unsigned count) {
  std::vector<std::string> names;
  const std::size_t dot = first.rfind('.');
  if (dot == std::string::npos) {
    return names;
  }
  const std::string stem = first.substr(0, dot + 1);
  const std::string_view extension = std::string_view(first).substr(dot + 1);
  if (extension == "000" || extension == "001") {
    const unsigned start = extension == "000" ? 1 : 2;
    // `disk.001` with a count of 3 gives .002, .003 and .004. Numbers are padded to three digits
    // and stop at 999, so fewer than `count` names may come back.
    for (unsigned n = start; n < start + count && n <= 999; ++n) {
      std::string number = std::to_string(n);
      names.push_back(stem + std::string(3 - number.size(), '0') + number);
    }
    return names;
  }
  // The case of the first segment carries over to the rest. Spellings other than these four, such
  // as `eX01`, give no names.
  const bool lower = extension == "e01" || extension == "ex01";
  if (extension != "E01" && extension != "Ex01" && !lower) {
    return names;
  }
  const bool ex = extension.size() == 4;
  // E02..E99, then EAA..EZZ, FAA.. as far as ZZZ; Ex02..Ex99, then ExAA..ExZZ.
  for (unsigned n = 2; names.size() < count; ++n) {
    std::string suffix;
    if (n <= 99) {
      suffix = std::string(ex ? "Ex" : "E") + (n < 10 ? "0" : "") + std::to_string(n);
    } else {
      // From 100 on the suffix counts in base 26: k = 0 is EAA, 27 is EBB, 676 is FAA. The first
      // letter has 22 values, E to Z, so k = 14,871 is ZZZ and the last; the Ex form has two free
      // letters and ends after 676 names.
      const unsigned k = n - 100;
      if (ex ? k >= 26 * 26 : k >= 22 * 26 * 26) {
        break;
      }
      const char third = static_cast<char>('A' + k % 26);
      const char second = static_cast<char>('A' + k / 26 % 26);
      suffix = ex ? std::string("Ex") + second + third
                  : std::string(1, static_cast<char>('E' + k / 676)) + second + third;
    }
    if (lower) {
      for (char& c : suffix) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    names.push_back(stem + suffix);
  }
  return names;
}

// An extent line starts with its access word and a space. Lines without a quoted name, as for an
// extent backed by no file, are skipped; a name listed twice is returned twice.
std::vector<std::string> VmdkExtentNames(std::string_view descriptor) {
  std::vector<std::string> names;
  ForEachLine(descriptor, [&](std::string_view line) {
    if (line.starts_with("RW ") || line.starts_with("RDONLY ") || line.starts_with("NOACCESS ")) {
      if (std::string name = Quoted(line); !name.empty()) {
        names.push_back(std::move(name));
      }
    }
  });
  return names;
}

std::string VmdkParentName(std::string_view descriptor) {
  std::string name;
  ForEachLine(descriptor, [&](std::string_view line) {
    if (line.starts_with("parentFileNameHint")) {
      // Each matching line overwrites the one before, so the last one counts.
      name = Quoted(line);
    }
  });
  return name;
}

std::string_view VmdkDescriptorIn(std::string_view head) {
  if (At(head, 0, "# Disk DescriptorFile")) {
    // The text ends at the first NUL, which drops padding; without one, find gives npos and the
    // whole head is kept.
    return head.substr(0, head.find('\0'));
  }
  // The sparse extent header: the descriptor's sector and length in sectors at 28 and 36.
  if (!At(head, 0, "KDMV") || head.size() < 44) {
    return {};
  }
  const std::uint64_t at = LittleAt(head, 28, 8);
  const std::uint64_t sectors = LittleAt(head, 36, 8);
  // Compares in sectors, so a huge `at` cannot overflow in a multiplication: a head of 4,096 bytes
  // is 8 sectors, and 1 to 7 are accepted. The length is only tested for zero; the text runs to
  // the first NUL or to the end of the head.
  if (at == 0 || sectors == 0 || at >= head.size() / 512) {
    return {};
  }
  const std::string_view text = head.substr(static_cast<std::size_t>(at) * 512);
  return text.substr(0, text.find('\0'));
}

PartNames PartNamesIn(Format format, std::string_view head) {
  PartNames names;
  switch (format) {
    case Format::kVmdk: {
      const std::string_view descriptor = VmdkDescriptorIn(head);
      names.extents = VmdkExtentNames(descriptor);
      names.parent = VmdkParentName(descriptor);
      break;
    }
    case Format::kQcow: {
      // The backing file's name: big-endian offset at 8, length at 16.
      if (head.size() >= 20) {
        const std::uint64_t at = BigAt(head, 8, 8);
        const std::uint64_t length = BigAt(head, 16, 4);
        // Tests the length against what remains after `at` rather than adding the two, as a sum
        // could wrap around. In a head of 4,096 bytes, a name at 4,000 may have up to 96 bytes.
        if (at != 0 && length != 0 && at < head.size() && length <= head.size() - at) {
          names.parent =
              head.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
        }
      }
      break;
    }
    case Format::kVhd: {
      // A differencing VHD (type 4 in the footer copy) with its dynamic header at 512.
      if (head.size() >= 512 + 64 && BigAt(head, 60, 4) == 4) {
        // substr clamps to what the head holds, so a header cut short still reaches VhdParentName.
        const std::string_view header = head.substr(512, 1024);
        names.parent =
            VhdParentName({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
      }
      break;
    }
    default:
      break;
  }
  return names;
}

std::vector<std::string> NamedParts(Format format, std::string_view head) {
  PartNames names = PartNamesIn(format, head);
  if (!names.parent.empty()) {
    names.extents.push_back(std::move(names.parent));
  }
  // A member of a local object is not moved on return by itself, so without std::move the vector
  // would be copied.
  return std::move(names.extents);
}

// `/a/disk.vmdk` with `base.vmdk` gives `/a/base.vmdk`; an absolute name is returned unchanged.
// Existence is not checked.
std::string Beside(const std::string& file, const std::string& name) {
  const std::filesystem::path named(name);
  return named.is_absolute() ? name : (std::filesystem::path(file).parent_path() / named).string();
}

std::optional<std::string> PartOfAnotherDisk(std::string_view name, std::optional<Format> format,
                                             std::string_view head) {
  // The segment number is the 16-bit little-endian value at 9, hence the 11 bytes asked for.
  // Number 1 is the first segment, a disk of its own.
  if (format == Format::kE01 && head.size() >= 11 && LittleAt(head, 9, 2) > 1) {
    return "a segment of an E01 whose first segment is not here";
  }
  if (format == Format::kVmdk && At(head, 0, "KDMV") && VmdkDescriptorIn(head).empty()) {
    return "an extent of a VMDK whose descriptor is not here";
  }
  // Flat extents are bare disk data without a header, and the first of them may even hold the MBR,
  // so only the name can tell them from a raw disk.
  if ((!format || format == Format::kRaw) && IsVmdkExtentName(name)) {
    return "an extent of a VMDK whose descriptor is not here";
  }
  const std::size_t dot = name.rfind('.');
  // A difference of 4 means a dot and three characters: `disk.002` is a later part, while
  // `disk.001` may start a disk and is let through. A file with a container's magic is not judged
  // by its number.
  if (dot != std::string_view::npos && name.size() - dot == 4 && Digits(name.substr(dot + 1)) &&
      !IsFirstSplitRawName(name) && (!format || format == Format::kRaw)) {
    return "a part of a split raw disk whose first part is not here";
  }
  return std::nullopt;
}

std::string VhdParentName(std::span<const std::uint8_t> dynamic_header) {
  if (dynamic_header.size() <= 64) {
    return "";
  }
  // The name field is 512 bytes long; a shorter header gives what it has of it.
  const std::string name = common::Utf8FromUtf16(
      dynamic_header.subspan(64, std::min<std::size_t>(512, dynamic_header.size() - 64)), true);
  const std::size_t cut = name.find_last_of("\\/");
  // `C:\vm\base.vhd` becomes `base.vhd`; a name without a separator is kept whole.
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::optional<VhdxParentPaths> VhdxParentLocator(const ByteSource& file) {
  const auto magic = ReadFixed<8>(file, 0);
  const auto metadata = VhdxMetadataAt(file);
  if (!magic || std::memcmp(magic->data(), "vhdxfile", 8) != 0 || !metadata) {
    return std::nullopt;
  }
  const auto head = ReadFixed<32>(file, *metadata);
  if (!head || std::memcmp(head->data(), "metadata", 8) != 0) {
    return std::nullopt;
  }
  const auto table = ReadTable(file, *metadata, 32, *ByteView(*head).U16(10), 32);
  if (!table) {
    return std::nullopt;
  }
  // The item's offset is from the region's start; its length is bounded before it is read.
  const ByteView entries(*table);
  // Finds an item by its GUID and reads it, with the offset at 16 and the length at 20 of its
  // entry. An entry longer than `most` is passed over as if absent, so the file cannot dictate the
  // size of the read.
  const auto item = [&](const std::array<std::uint8_t, 16>& id, std::uint32_t most) {
    for (std::size_t entry = 32; entry + 32 <= entries.size(); entry += 32) {
      const std::uint32_t length = *entries.U32(entry + 20);
      if (GuidAt(entries, entry, id) && length <= most) {
        return ReadRange(file, *metadata + *entries.U32(entry + 16), length);
      }
    }
    return std::optional<std::vector<std::uint8_t>>();
  };
  const auto parameters = item(kVhdxFileParameters, 8);
  if (!parameters || parameters->size() != 8 || (*ByteView(*parameters).U32(4) & 2) == 0) {
    return std::nullopt;  // no HasParent: not differencing
  }
  const auto locator = item(kVhdxParentLocatorItem, kVhdxMaxLocatorBytes);
  if (!locator) {
    return std::nullopt;
  }
  const ByteView view(*locator);
  // Also proves that the 16-bit entry count at 18 is there, which the dereference below relies on.
  if (!GuidAt(view, 0, kVhdxParentLocatorType) || !view.U16(18)) {
    return std::nullopt;
  }
  // Entries of 12 bytes after the 20-byte header: key and value offsets (from the item's start),
  // then their lengths in bytes; the texts are UTF-16LE.
  VhdxParentPaths paths;
  const std::uint16_t count = *view.U16(18);
  // A count of 3 covers entries at 20, 32 and 44. A count larger than the item holds is caught by
  // the field checks inside the loop.
  for (std::size_t entry = 20; entry < 20 + std::size_t{count} * 12; entry += 12) {
    const auto key_at = view.U32(entry), value_at = view.U32(entry + 4);
    const auto key_length = view.U16(entry + 8), value_length = view.U16(entry + 10);
    // One unreadable entry gives up the whole locator, so a caller never gets a partial set of
    // paths.
    if (!key_at || !value_at || !key_length || !value_length) {
      return std::nullopt;
    }
    const auto key = view.Sub(*key_at, *key_length);
    const auto value = view.Sub(*value_at, *value_length);
    if (!key || !value) {
      return std::nullopt;
    }
    const std::string name = common::Utf8FromUtf16(key->bytes());
    std::string text = common::Utf8FromUtf16(value->bytes());
    // Other keys are ignored, and a key that occurs twice keeps its last value.
    if (name == "relative_path") {
      paths.relative = std::move(text);
    } else if (name == "volume_path") {
      paths.volume = std::move(text);
    } else if (name == "absolute_win32_path") {
      paths.absolute = std::move(text);
    }
  }
  return paths;
}

std::vector<std::string> VhdxParentCandidates(const VhdxParentPaths& paths) {
  std::vector<std::string> candidates;
  // Drops empty and repeated names while keeping the order, so a path is not tried twice:
  // `.\base.vhdx` gives `base.vhdx` here, and its file name below adds nothing.
  const auto add = [&](std::string path) {
    if (!path.empty() &&
        std::find(candidates.begin(), candidates.end(), path) == candidates.end()) {
      candidates.push_back(std::move(path));
    }
  };
  // A relative path is relative only without a drive or a leading separator.
  const std::string& relative = paths.relative;
  // A path that fails this test is not lost, since its file name is still added below.
  if (!relative.empty() && relative.front() != '\\' && relative.front() != '/' &&
      relative.find(':') == std::string::npos) {
    std::string path = relative;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Leading `./` is removed, repeated or not, so that equal paths compare equal; `../` stays, as
    // it leads to another folder.
    while (path.starts_with("./")) {
      path.erase(0, 2);
    }
    add(std::move(path));
  }
  // Then each path's file name beside the child: copied together, a chain keeps its files in one
  // folder whatever its paths said.
  for (const std::string* path : {&paths.relative, &paths.volume, &paths.absolute}) {
    const std::size_t cut = path->find_last_of("\\/");
    add(cut == std::string::npos ? *path : path->substr(cut + 1));
  }
  return candidates;
}

std::string VdiUuid(std::string_view head, bool own) {
  const std::size_t at = own ? 0x188 : 0x1A8;
  // The size test must come first: it covers the magic at 0x40 as well as the 16 bytes read below.
  if (head.size() < at + 16 || head.substr(0x40, 4) != "\x7F\x10\xDA\xBE") {
    return "";
  }
  // The first three fields little-endian, as VirtualBox shows a UUID.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  bool any = false;
  for (int i = 0; i < 16; ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which gives the usual 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text += '-';
    }
    const auto byte = static_cast<unsigned char>(head[at + static_cast<std::size_t>(kOrder[i])]);
    any = any || byte != 0;
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  // Sixteen zero bytes mean that no UUID is set; returning them as text would make images without
  // a parent seem to name one.
  return any ? text : "";
}

}  // namespace win32
