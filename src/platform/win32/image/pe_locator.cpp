#include "platform/win32/image/pe_locator.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/win32/bytes/byte_view.h"
#include "platform/win32/image/mz_header.h"

namespace win32 {
namespace {

constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kVersionType = 16;
constexpr std::uint32_t kVersionName = 1;
// The optional header up to the resource directory entry of PE32+, the longer of the two.
constexpr std::size_t kOptionalNeeded = 108 + 4 + 2 * 8 + 8;
constexpr std::size_t kStackSections = 64;

// Where an RVA lies in the file, and how many file bytes follow it in its section.
struct Mapped {
  std::uint64_t offset = 0;
  std::uint64_t available = 0;
};

class SectionTable {
 public:
  SectionTable(std::span<const std::uint8_t> bytes, std::uint64_t file_size)
      : bytes_(bytes), file_size_(file_size) {}

  // Only the file-backed part of a section counts: past SizeOfRawData (or past the end of the
  // file) the loader supplies zeros that are not in the file. First section that holds
  // `needed` bytes at the RVA wins.
  std::optional<Mapped> Map(std::uint32_t rva, std::uint64_t needed) const {
    const ByteView view(bytes_);
    for (std::size_t at = 0; at + kSectionHeaderSize <= view.size(); at += kSectionHeaderSize) {
      const std::uint32_t va = *view.U32(at + 12);
      const std::uint32_t raw_size = *view.U32(at + 16);
      const std::uint32_t raw_pointer = *view.U32(at + 20);
      if (rva < va || raw_pointer >= file_size_) {
        continue;
      }
      const std::uint64_t backed = std::min<std::uint64_t>(raw_size, file_size_ - raw_pointer);
      const std::uint64_t delta = rva - va;
      if (delta < backed && needed <= backed - delta) {
        return Mapped{raw_pointer + delta, backed - delta};
      }
    }
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t file_size_;
};

// The resource tree: every offset in it is relative to its root, and every read must stay
// inside the root's window (the rest of the file-backed section from the root on).
class ResourceTree {
 public:
  static constexpr std::size_t kChunkEntries = 512;

  ResourceTree(const ByteSource& source, std::uint64_t root, std::uint64_t window)
      : source_(source), root_(root), window_(window) {}

  struct Entry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
    std::uint64_t file_offset = 0;
  };
  // What the walk needs of one directory: its first entry and the first entry of each name
  // asked for. The whole table must be readable, whichever entries count.
  struct Picked {
    std::optional<Entry> first;
    std::array<std::optional<Entry>, 2> named;
  };

  common::Expected<Picked, ResourceFault> Directory(std::uint32_t at,
                                                    std::span<const std::uint32_t> names) const {
    std::array<std::uint8_t, kDirectoryHeaderSize> header;
    if (!Read(at, header)) {
      return Fault(ResourceError::kBadDirectory, root_ + at);
    }
    const ByteView view(header);
    const std::size_t count = std::size_t{*view.U16(12)} + *view.U16(14);
    const std::uint64_t table_at = std::uint64_t{at} + kDirectoryHeaderSize;
    Picked picked;
    // Read in pieces no larger than the source's small-read window, on the stack.
    std::array<std::uint8_t, kChunkEntries * kDirectoryEntrySize> chunk;
    for (std::size_t done = 0; done < count;) {
      const std::size_t entries = std::min(count - done, kChunkEntries);
      const auto piece = std::span(chunk).first(entries * kDirectoryEntrySize);
      if (!Read(table_at + done * kDirectoryEntrySize, piece)) {
        return Fault(ResourceError::kBadDirectory, root_ + at);
      }
      const ByteView entry_view(piece);
      for (std::size_t i = 0; i < entries; ++i) {
        const Entry entry{*entry_view.U32(i * kDirectoryEntrySize),
                          *entry_view.U32(i * kDirectoryEntrySize + 4),
                          root_ + table_at + (done + i) * kDirectoryEntrySize};
        if (!picked.first) {
          picked.first = entry;
        }
        for (std::size_t n = 0; n < names.size() && n < picked.named.size(); ++n) {
          if (!picked.named[n] && entry.name == names[n]) {
            picked.named[n] = entry;
          }
        }
      }
      done += entries;
    }
    return picked;
  }

  bool Read(std::uint64_t at, std::span<std::uint8_t> out) const {
    if (at > window_ || out.size() > window_ - at) {
      return false;
    }
    return ReadInto(source_, root_ + at, out);
  }

  std::uint64_t root() const { return root_; }

 private:
  const ByteSource& source_;
  std::uint64_t root_;
  std::uint64_t window_;
};

// Levels 1 and 2: an integer ID that must lead to a subdirectory. Scanned linearly, because
// nothing guarantees the table is sorted; named entries have bit 31 set and never match.
common::Expected<std::uint32_t, ResourceFault> Subdirectory(const ResourceTree& tree,
                                                            std::uint32_t at, std::uint32_t id) {
  const std::array<std::uint32_t, 1> names = {id};
  COMMON_TRY(const auto picked, tree.Directory(at, names));
  const auto& entry = picked.named[0];
  if (!entry) {
    return Fault(ResourceError::kNoVersionResource, tree.root() + at);
  }
  if ((entry->target & kSubdirectoryBit) == 0) {
    return Fault(ResourceError::kBadDirectoryEntry, entry->file_offset);
  }
  return entry->target & ~kSubdirectoryBit;
}

// Level 3: the language. Neutral, then US English, then whatever comes first.
common::Expected<std::uint32_t, ResourceFault> LanguageData(const ResourceTree& tree,
                                                            std::uint32_t at) {
  const std::array<std::uint32_t, 2> languages = {0x0000u, 0x0409u};
  COMMON_TRY(const auto picked, tree.Directory(at, languages));
  if (!picked.first) {
    return Fault(ResourceError::kNoVersionResource, tree.root() + at);
  }
  const ResourceTree::Entry& chosen = picked.named[0]   ? *picked.named[0]
                                      : picked.named[1] ? *picked.named[1]
                                                        : *picked.first;
  if ((chosen.target & kSubdirectoryBit) != 0) {
    return Fault(ResourceError::kBadDirectoryEntry, chosen.file_offset);
  }
  return chosen.target;
}

}  // namespace

LocateResult LocatePeVersionResource(const ByteSource& source) {
  COMMON_TRY(const NewHeader header, ReadNewHeader(source));
  if (header.kind != NewHeaderKind::kPe) {
    return Fault(ResourceError::kUnknownFormat, header.offset);
  }
  const std::uint64_t file_header_at = std::uint64_t{header.offset} + 4;
  const auto file_header = ReadFixed<kFileHeaderSize>(source, file_header_at);
  if (!file_header) {
    return Fault(ResourceError::kTruncatedHeader, file_header_at);
  }
  const std::uint16_t section_count = *ByteView(*file_header).U16(2);
  const std::uint16_t optional_size = *ByteView(*file_header).U16(16);

  // PE32 and PE32+ differ here only in where the data directories start.
  const std::uint64_t optional_at = file_header_at + kFileHeaderSize;
  const auto magic_bytes = ReadFixed<2>(source, optional_at);
  if (!magic_bytes || optional_size < 2) {
    return Fault(ResourceError::kTruncatedHeader, optional_at);
  }
  const std::uint16_t magic = *ByteView(*magic_bytes).U16(0);
  std::size_t count_field = 0;
  if (magic == 0x10B) {
    count_field = 92;
  } else if (magic == 0x20B) {
    count_field = 108;
  } else {
    return Fault(ResourceError::kBadOptionalHeader, optional_at);
  }
  const std::size_t directories = count_field + 4;
  const std::size_t resource_entry = directories + 2 * 8;
  if (optional_size < directories) {
    return Fault(ResourceError::kBadOptionalHeader, optional_at);
  }
  std::array<std::uint8_t, kOptionalNeeded> optional_bytes;
  const auto optional =
      std::span(optional_bytes).first(std::min<std::size_t>(optional_size, resource_entry + 8));
  if (!ReadInto(source, optional_at, optional)) {
    return Fault(ResourceError::kTruncatedHeader, optional_at);
  }
  const ByteView optional_view(optional);
  if (*optional_view.U32(count_field) <= 2) {
    return Fault(ResourceError::kNoResources, optional_at + count_field);
  }
  if (!optional_view.Contains(resource_entry, 8)) {
    return Fault(ResourceError::kBadOptionalHeader, optional_at);
  }
  const std::uint32_t root_rva = *optional_view.U32(resource_entry);
  const std::uint32_t root_size = *optional_view.U32(resource_entry + 4);
  if (root_rva == 0 || root_size == 0) {
    return Fault(ResourceError::kNoResources, optional_at + resource_entry);
  }

  const std::uint64_t sections_at = optional_at + optional_size;
  // The usual few sections are read onto the stack; only a long table takes the heap.
  const std::size_t section_size = std::size_t{section_count} * kSectionHeaderSize;
  std::array<std::uint8_t, kStackSections * kSectionHeaderSize> stack_sections;
  std::vector<std::uint8_t> heap_sections;
  std::span<std::uint8_t> section_bytes(stack_sections);
  if (section_count > kStackSections) {
    heap_sections.resize(section_size);
    section_bytes = heap_sections;
  }
  section_bytes = section_bytes.first(section_size);
  if (!ReadInto(source, sections_at, section_bytes)) {
    return Fault(ResourceError::kBadSectionTable, sections_at);
  }
  const SectionTable sections(section_bytes, source.Size());
  const auto root = sections.Map(root_rva, kDirectoryHeaderSize);
  if (!root) {
    return Fault(ResourceError::kRvaNotMapped, optional_at + resource_entry);
  }

  // Exactly three levels, each entry's kind checked: no cycle can form.
  const ResourceTree tree(source, root->offset, root->available);
  COMMON_TRY(const std::uint32_t names, Subdirectory(tree, 0, kVersionType));
  COMMON_TRY(const std::uint32_t languages, Subdirectory(tree, names, kVersionName));
  COMMON_TRY(const std::uint32_t data_entry_at, LanguageData(tree, languages));
  std::array<std::uint8_t, kDataEntrySize> data_entry;
  const std::uint64_t data_entry_file = root->offset + data_entry_at;
  if (!tree.Read(data_entry_at, data_entry)) {
    return Fault(ResourceError::kBadDirectory, data_entry_file);
  }
  const std::uint32_t data_rva = *ByteView(data_entry).U32(0);
  const std::uint32_t data_size = *ByteView(data_entry).U32(4);
  if (data_size == 0) {
    return Fault(ResourceError::kDataOutOfBounds, data_entry_file);
  }
  const auto data = sections.Map(data_rva, 1);
  if (!data) {
    return Fault(ResourceError::kRvaNotMapped, data_entry_file);
  }
  const std::uint64_t size =
      std::min<std::uint64_t>({data_size, data->available, kMaxVersionResourceSize});
  return ResourceLocation{ImageKind::kPe, data->offset, static_cast<std::uint32_t>(size)};
}

}  // namespace win32
