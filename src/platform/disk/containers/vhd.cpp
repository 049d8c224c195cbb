// VHD: a 512-byte big-endian footer at the end of the file (a copy at offset 0 in dynamic
// ones). Fixed: the disk, then the footer. Dynamic and differencing: a header at the footer's
// data offset points at the block allocation table, one u32 sector number per block; each
// allocated block is a sector bitmap padded to 512 bytes, then the block's data. libvhdi reads
// dynamic disks 512 bytes a call, several times slower than this table lookup, so we read them
// ourselves (bench/vhd_readers.sh measures both).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/disk/containers/block_reads.h"
#include "platform/disk/containers/container.h"
#include "platform/disk/containers/fields.h"

namespace disk {
namespace {

using win32::ByteSource;
using win32::ByteView;

constexpr std::uint32_t kTypeFixed = 2;
constexpr std::uint32_t kTypeDynamic = 3;
constexpr std::uint32_t kTypeDifferencing = 4;
constexpr std::uint32_t kUnallocated = 0xFFFFFFFFu;
constexpr std::uint64_t kMaxTableEntries = 1u << 24;  // 32 TiB at 2 MiB blocks
constexpr std::uint32_t kMaxBlockSize = 256u << 20;

bool ValidChecksum(std::span<const std::uint8_t> record, std::size_t checksum_at) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i < checksum_at || i >= checksum_at + 4) {
      sum += record[i];
    }
  }
  return ~sum == BigU32(ByteView(record), checksum_at).value_or(0);
}

// The disk of a fixed VHD: the file's bytes up to its footer.
class FixedVhd final : public ByteSource {
 public:
  FixedVhd(std::unique_ptr<ByteSource> file, std::uint64_t size)
      : file_(std::move(file)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    return offset <= size_ && out.size() <= size_ - offset && file_->ReadAt(offset, out);
  }

 private:
  std::unique_ptr<ByteSource> file_;
  std::uint64_t size_;
};

class SparseVhd final : public ByteSource {
 public:
  SparseVhd(std::unique_ptr<ByteSource> file, std::uint64_t size, std::uint32_t block_size,
            std::vector<std::uint32_t> table, std::unique_ptr<ByteSource> parent)
      : file_(std::move(file)),
        size_(size),
        block_size_(block_size),
        bitmap_bytes_((block_size / 512 / 8 + 511) / 512 * 512),
        table_(std::move(table)),
        parent_(std::move(parent)) {}

  std::uint64_t Size() const override { return size_; }

  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    return ReadBlockwise(
        size_, block_size_, offset, out,
        [this](std::uint64_t block, std::uint64_t within, std::span<std::uint8_t> part) {
          return ReadInBlock(block, within, part);
        });
  }

 private:
  bool ReadInBlock(std::uint64_t block, std::uint64_t within, std::span<std::uint8_t> out) const {
    const std::uint64_t disk_offset = block * block_size_ + within;
    const std::uint32_t sector = block < table_.size() ? table_[block] : kUnallocated;
    if (sector == kUnallocated) {
      if (parent_) {
        return parent_->ReadAt(disk_offset, out);
      }
      std::fill(out.begin(), out.end(), std::uint8_t{0});
      return true;
    }
    const std::uint64_t data = std::uint64_t{sector} * 512 + bitmap_bytes_;
    if (!parent_) {
      // Unwritten sectors of an allocated block are zeros in the file: the bitmap is not needed.
      return file_->ReadAt(data + within, out);
    }
    // Differencing: sector by sector, the child's bytes where its bitmap bit is set (most
    // significant bit first), else the parent's.
    std::size_t done = 0;
    while (done < out.size()) {
      const std::uint64_t in_block = within + done;
      const std::uint64_t first_sector = in_block / 512;
      std::uint8_t bits = 0;
      if (!file_->ReadAt(std::uint64_t{sector} * 512 + first_sector / 8, {&bits, 1})) {
        return false;
      }
      const bool own = (bits >> (7 - first_sector % 8)) & 1;
      const std::size_t length = static_cast<std::size_t>(
          std::min<std::uint64_t>(out.size() - done, 512 - in_block % 512));
      const auto part = out.subspan(done, length);
      if (!(own ? file_->ReadAt(data + in_block, part)
                : parent_->ReadAt(disk_offset + done, part))) {
        return false;
      }
      done += length;
    }
    return true;
  }

  std::unique_ptr<ByteSource> file_;
  std::uint64_t size_;
  std::uint32_t block_size_;
  std::uint32_t bitmap_bytes_;
  std::vector<std::uint32_t> table_;
  std::unique_ptr<ByteSource> parent_;
};

}  // namespace

OpenedDisk OpenVhd(std::unique_ptr<ByteSource> file, const ParentOpener& parent, int depth) {
  const std::uint64_t file_size = file->Size();
  const auto head = win32::ReadFixed<512>(*file, 0);
  const auto tail = file_size >= 512 ? win32::ReadFixed<512>(*file, file_size - 512) : std::nullopt;
  if (!tail || std::memcmp(tail->data(), "conectix", 8) != 0) {
    if (head && std::memcmp(head->data(), "conectix", 8) == 0) {
      return common::MakeUnexpected(
          std::string("damaged VHD: the footer at the end of the file is missing (truncated?)"));
    }
    return common::MakeUnexpected(std::string("damaged VHD: no footer"));
  }
  const ByteView footer(*tail);
  if (!ValidChecksum(*tail, 64)) {
    return common::MakeUnexpected(std::string("damaged VHD: footer checksum mismatch"));
  }
  const std::uint64_t size = *BigU64(footer, 48);
  const std::uint32_t type = *BigU32(footer, 60);
  if (type == kTypeFixed) {
    if (size > file_size - 512) {
      return common::MakeUnexpected(std::string("damaged VHD: the disk is larger than the file"));
    }
    return Disk{std::make_unique<FixedVhd>(std::move(file), size), "VHD fixed"};
  }
  if (type != kTypeDynamic && type != kTypeDifferencing) {
    return common::MakeUnexpected("damaged VHD: unknown disk type " + std::to_string(type));
  }
  const std::uint64_t header_at = *BigU64(footer, 16);
  const auto header_bytes =
      header_at <= file_size ? win32::ReadFixed<1024>(*file, header_at) : std::nullopt;
  if (!header_bytes || std::memcmp(header_bytes->data(), "cxsparse", 8) != 0) {
    return common::MakeUnexpected(std::string("damaged VHD: no dynamic disk header"));
  }
  const ByteView header(*header_bytes);
  if (!ValidChecksum(*header_bytes, 36)) {
    return common::MakeUnexpected(std::string("damaged VHD: dynamic header checksum mismatch"));
  }
  const std::uint64_t table_at = *BigU64(header, 16);
  const std::uint64_t entries = *BigU32(header, 28);
  const std::uint32_t block_size = *BigU32(header, 32);
  if (block_size < 512 || block_size > kMaxBlockSize || !std::has_single_bit(block_size)) {
    return common::MakeUnexpected("damaged VHD: block size " + std::to_string(block_size));
  }
  if (entries > kMaxTableEntries || entries * block_size < size) {
    return common::MakeUnexpected(std::string("damaged VHD: block table does not cover the disk"));
  }
  // The parent first: a chain too long or looping is told before this file's table is read.
  std::unique_ptr<ByteSource> parent_disk;
  if (type == kTypeDifferencing) {
    const std::string name = win32::VhdParentName(header.bytes());
    if (depth >= kMaxParentDepth) {
      return common::MakeUnexpected(std::string("differencing VHD: parent chain too long"));
    }
    COMMON_TRY(parent_disk, parent(name, depth + 1));
    if (parent_disk->Size() < size) {
      return common::MakeUnexpected("differencing VHD: parent " + name +
                                    " is smaller than the disk");
    }
  }
  const auto raw_table = win32::ReadRange(*file, table_at, static_cast<std::size_t>(entries * 4));
  if (!raw_table) {
    return common::MakeUnexpected(
        std::string("damaged VHD: block table lies past the end of the file"));
  }
  const std::uint64_t bitmap_bytes = (block_size / 512 / 8 + 511) / 512 * 512;
  std::vector<std::uint32_t> table(static_cast<std::size_t>(entries));
  const ByteView table_view(*raw_table);
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = *BigU32(table_view, i * 4);
    if (table[i] != kUnallocated &&
        std::uint64_t{table[i]} * 512 + bitmap_bytes + block_size > file_size - 512) {
      return common::MakeUnexpected("damaged VHD: block " + std::to_string(i) +
                                    " lies past the end of the file (truncated?)");
    }
  }
  const char* container = parent_disk ? "VHD differencing" : "VHD dynamic";
  return Disk{std::make_unique<SparseVhd>(std::move(file), size, block_size, std::move(table),
                                          std::move(parent_disk)),
              container};
}

}  // namespace disk
