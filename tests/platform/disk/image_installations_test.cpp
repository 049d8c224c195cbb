// Installations inside disk images, end to end through the image module: the same trees as the
// demo folders, written into every container, partitioning and file system we read, must give
// exactly what the folders give.
#include "platform/win32/storage/image_installations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <algorithm>
#include <array>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "analysis/analysis_session.h"
#include "platform/disk/open_image.h"
#include "platform/win32/storage/installation_name.h"
#include "platform/win32/text/short_date.h"
#include "support/disk/disk_images.h"
#include "support/disk/vhdx_child.h"
#include "support/install_tree.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::Container;
using testing::FileSystem;
using testing::kDemoDir;
using testing::ScratchDir;
using testing::Table;
using testing::VolumeSpec;

// What the analysis shows and records for one installation.
struct Outcome {
  std::string os, winsock, dun;
  _tamsel results;
  std::optional<std::string> winsock_path, dun_path;
  std::string report;
  bool operator==(const Outcome& other) const {
    return os == other.os && winsock == other.winsock && dun == other.dun &&
           results.WinsockVersion == other.results.WinsockVersion &&
           results.WinsockSize == other.results.WinsockSize &&
           results.WinsockAge == other.results.WinsockAge &&
           results.DunVersion == other.results.DunVersion &&
           results.DunSize == other.results.DunSize && results.DunAge == other.results.DunAge &&
           winsock_path == other.winsock_path && dun_path == other.dun_path &&
           report == other.report;
  }
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "{" << o.os << " | " << o.winsock << " | " << o.dun << " | ws " << o.results.WinsockSize
       << " @" << std::hex << o.results.WinsockAge << " dun " << std::dec << o.results.DunSize
       << " @" << std::hex << o.results.DunAge << std::dec << " | " << o.winsock_path.value_or("-")
       << " | " << o.dun_path.value_or("-") << "}";
}

Outcome Analyse(const win32::Installation& installation) {
  win32::UseInstallation(installation);
  AnalysisSession session;
  session.Run();
  Outcome outcome{session.Display().FieldText(DisplayField::OS),
                  session.Display().FieldText(DisplayField::Winsock),
                  session.Display().FieldText(DisplayField::Dun),
                  session.Results(),
                  session.WinsockPath(),
                  session.DunPath(),
                  session.ClipboardReport()};
  win32::UseInstallation(std::nullopt);
  return outcome;
}

Outcome AnalyseFolder(const std::string& demo, const std::string& windows) {
  const auto installation = win32::InstallationAt(kDemoDir / demo / windows);
  EXPECT_TRUE(installation) << demo;
  return installation ? Analyse(*installation) : Outcome{};
}

common::Expected<std::vector<win32::Installation>, win32::LocateError> Find(
    const std::string& name) {
  return win32::InstallationsIn(win32::ParseInstallationName(name));
}

class DiskImages : public ::testing::Test {
 protected:
  void SetUp() override { testing::PinTimeAndLocale(); }
  ScratchDir scratch_;
};

struct LayoutCase {
  const char* name;
  Container container;
  Table table;
  FileSystem file_system;
  const char* demo;     // the demo installation copied in
  const char* windows;  // its Windows directory
  const char* expected_container;
  const char* expected_file_system;
  std::optional<unsigned> partition;
};

class SameAsFolder : public DiskImages, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SameAsFolder, GivesTheFoldersReportSizesAndStamps) {
  const LayoutCase& c = GetParam();
  const fs::path raw = scratch_.path() / "disk.img";
  ASSERT_EQ(testing::WriteDisk(raw, c.table, {{c.file_system, {kDemoDir / c.demo}}}), "");
  fs::path image;
  ASSERT_EQ(testing::Convert(raw, c.container, image), "");

  const auto found = Find(image.string());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  const win32::Installation& installation = found->front();
  const std::string partition = c.partition ? "@" + std::to_string(*c.partition) : "";
  EXPECT_EQ(installation.name, image.string() + partition + ":\\" + c.windows);
  ASSERT_TRUE(installation.image);
  EXPECT_EQ(installation.image->container, c.expected_container);
  EXPECT_EQ(installation.image->file_system, c.expected_file_system);
  EXPECT_EQ(installation.image->partition.has_value(), c.partition.has_value());
  if (installation.image->partition) {
    EXPECT_EQ(installation.image->partition->number, *c.partition);
  }

  const Outcome folder = AnalyseFolder(c.demo, c.windows);
  EXPECT_GT(folder.results.DunSize, 0);  // the folder's files were found and read
  EXPECT_EQ(Analyse(installation), folder);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SameAsFolder,
    ::testing::Values(
        LayoutCase{"raw_mbr_fat32", Container::kRaw, Table::kMbr, FileSystem::kFat32, "win98",
                   "WINDOWS", "raw", "FAT32", 1},
        LayoutCase{"raw_superfloppy_fat16", Container::kRaw, Table::kNone, FileSystem::kFat16,
                   "win95", "WINDOWS", "raw", "FAT16", std::nullopt},
        LayoutCase{"raw_superfloppy_fat12", Container::kRaw, Table::kNone, FileSystem::kFat12,
                   "win95-ws2", "WINDOWS", "raw", "FAT12", std::nullopt},
        LayoutCase{"raw_gpt_fat32", Container::kRaw, Table::kGpt, FileSystem::kFat32, "win98",
                   "WINDOWS", "raw", "FAT32", 1},
        LayoutCase{"raw_logical_fat16", Container::kRaw, Table::kLogical, FileSystem::kFat16,
                   "win95", "WINDOWS", "raw", "FAT16", 5},
        LayoutCase{"raw_mbr_ntfs", Container::kRaw, Table::kMbr, FileSystem::kNtfs, "nt4", "WINNT",
                   "raw", "NTFS", 1},
        LayoutCase{"raw_bare_ntfs", Container::kRaw, Table::kNone, FileSystem::kNtfs, "nt4",
                   "WINNT", "raw", "NTFS", std::nullopt},
        LayoutCase{"split_raw_mbr_fat32", Container::kSplitRaw, Table::kMbr, FileSystem::kFat32,
                   "win98", "WINDOWS", "split raw", "FAT32", 1},
        LayoutCase{"vhd_dynamic_mbr_fat32", Container::kVhdDynamic, Table::kMbr, FileSystem::kFat32,
                   "win98", "WINDOWS", "VHD dynamic", "FAT32", 1},
        LayoutCase{"vhd_fixed_mbr_ntfs", Container::kVhdFixed, Table::kMbr, FileSystem::kNtfs,
                   "nt4", "WINNT", "VHD fixed", "NTFS", 1},
        LayoutCase{"vmdk_sparse_mbr_fat16", Container::kVmdkSparse, Table::kMbr, FileSystem::kFat16,
                   "win95", "WINDOWS", "VMDK", "FAT16", 1},
        LayoutCase{"vmdk_stream_gpt_ntfs", Container::kVmdkStream, Table::kGpt, FileSystem::kNtfs,
                   "nt4", "WINNT", "VMDK", "NTFS", 1},
        LayoutCase{"vmdk_flat_mbr_fat32", Container::kVmdkFlat, Table::kMbr, FileSystem::kFat32,
                   "win98", "WINDOWS", "VMDK", "FAT32", 1},
        LayoutCase{"vmdk_split_mbr_fat16", Container::kVmdkSplit, Table::kMbr, FileSystem::kFat16,
                   "win95", "WINDOWS", "VMDK", "FAT16", 1},
        LayoutCase{"qcow_version_1_mbr_fat16", Container::kQcow1, Table::kMbr, FileSystem::kFat16,
                   "win95", "WINDOWS", "qcow", "FAT16", 1},
        LayoutCase{"qcow2_version_2_mbr_fat16", Container::kQcow2Version2, Table::kMbr,
                   FileSystem::kFat16, "win95", "WINDOWS", "qcow2", "FAT16", 1},
        LayoutCase{"qcow2_mbr_fat32", Container::kQcow2, Table::kMbr, FileSystem::kFat32, "win98",
                   "WINDOWS", "qcow2", "FAT32", 1},
        LayoutCase{"qcow2_compressed_mbr_ntfs", Container::kQcow2Compressed, Table::kMbr,
                   FileSystem::kNtfs, "nt4", "WINNT", "qcow2", "NTFS", 1},
        LayoutCase{"qcow2_overlay_on_backing_file", Container::kQcow2Overlay, Table::kMbr,
                   FileSystem::kFat16, "win95-ws2", "WINDOWS", "qcow2", "FAT16", 1},
        LayoutCase{"vdi_dynamic_mbr_fat32", Container::kVdiDynamic, Table::kMbr, FileSystem::kFat32,
                   "win98", "WINDOWS", "VDI dynamic", "FAT32", 1},
        LayoutCase{"vdi_fixed_logical_ntfs", Container::kVdiFixed, Table::kLogical,
                   FileSystem::kNtfs, "nt4", "WINNT", "VDI fixed", "NTFS", 5},
        LayoutCase{"e01_mbr_fat32", Container::kE01, Table::kMbr, FileSystem::kFat32, "win98",
                   "WINDOWS", "E01", "FAT32", 1},
        LayoutCase{"e01_in_1_mib_segments", Container::kE01Segments, Table::kMbr,
                   FileSystem::kFat16, "win95", "WINDOWS", "E01", "FAT16", 1},
        LayoutCase{"split_raw_numbered_from_000", Container::kSplitRawFromZero, Table::kMbr,
                   FileSystem::kFat16, "win95", "WINDOWS", "split raw", "FAT16", 1},
        LayoutCase{"vhdx_dynamic_mbr_fat32", Container::kVhdxDynamic, Table::kMbr,
                   FileSystem::kFat32, "win98", "WINDOWS", "VHDX dynamic", "FAT32", 1},
        LayoutCase{"vhdx_fixed_gpt_ntfs", Container::kVhdxFixed, Table::kGpt, FileSystem::kNtfs,
                   "nt4", "WINNT", "VHDX fixed", "NTFS", 1},
        LayoutCase{"vmdk_descriptor_under_512_bytes", Container::kVmdkShortDescriptor, Table::kMbr,
                   FileSystem::kFat16, "win95", "WINDOWS", "VMDK", "FAT16", 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(DiskImages, MultiBootDiskGivesEveryInstallationInPartitionThenNameOrder) {
  const fs::path image = scratch_.path() / "multiboot.img";
  ASSERT_EQ(testing::WriteDisk(image, Table::kMbr,
                               {{FileSystem::kFat32, {kDemoDir / "win98", kDemoDir / "nt4"}},
                                {FileSystem::kNtfs, {kDemoDir / "nt4"}}}),
            "");
  const auto found = Find(image.string());
  ASSERT_TRUE(found) << found.error().Message();
  std::vector<std::string> names;
  for (const auto& installation : *found) {
    names.push_back(installation.name);
  }
  const std::string base = image.string();
  EXPECT_EQ(names, (std::vector<std::string>{base + "@1:\\WINDOWS", base + "@1:\\WINNT",
                                             base + "@2:\\WINNT"}));
  EXPECT_EQ(Analyse((*found)[0]), AnalyseFolder("win98", "WINDOWS"));
  EXPECT_EQ(Analyse((*found)[2]), AnalyseFolder("nt4", "WINNT"));

  // Narrowed by partition, and by Windows directory in any letter case.
  const auto second = Find(base + "@2");
  ASSERT_TRUE(second) << second.error().Message();
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ(second->front().name, base + "@2:\\WINNT");
  const auto winnt = Find(base + "@1:\\winnt");
  ASSERT_TRUE(winnt) << winnt.error().Message();
  ASSERT_EQ(winnt->size(), 1u);
  EXPECT_EQ(winnt->front().family, win32::Family::NT);
  EXPECT_EQ(winnt->front().image->partition->offset, 1u << 20);

  const auto missing = Find(base + "@3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), base + ": no partition 3");
}

// --- damaged images ------------------------------------------------------------------------

std::vector<std::uint8_t> Slurp(const fs::path& path) {
  std::vector<std::uint8_t> bytes(fs::file_size(path));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void Patch(const fs::path& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << path;
}

void TruncateTo(const fs::path& path, double fraction) {
  fs::resize_file(path,
                  static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(path)) * fraction));
}

std::uint64_t Locate(const std::vector<std::uint8_t>& bytes, const std::string& pattern,
                     std::uint64_t from = 0) {
  const void* at = memmem(bytes.data() + from, bytes.size() - from, pattern.data(), pattern.size());
  EXPECT_NE(at, nullptr) << pattern;
  return at == nullptr
             ? 0
             : static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(at) - bytes.data());
}

std::uint64_t Be64(const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value = value << 8 | bytes[at + static_cast<std::uint64_t>(i)];
  }
  return value;
}

std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::uint64_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | bytes[at + static_cast<std::uint64_t>(i)];
  }
  return value;
}

constexpr std::uint64_t kPartition = 1u << 20;  // where WriteDisk puts the first partition

struct DamageCase {
  const char* name;
  Container container;
  Table table;
  FileSystem file_system;
  // Damages the image (the container file to name); may leave it for another path in `image`.
  std::function<void(fs::path& image)> damage;
  const char* reason;  // what the one-line error must say; nullptr: "holds no Windows installation"
};

class Damaged : public DiskImages, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damaged, IsOneLineNamingTheImageWithoutHanging) {
  const DamageCase& c = GetParam();
  const fs::path raw = scratch_.path() / "disk.img";
  ASSERT_EQ(testing::WriteDisk(raw, c.table, {{c.file_system, {kDemoDir / "win98"}}}), "");
  fs::path image;
  ASSERT_EQ(testing::Convert(raw, c.container, image), "");
  c.damage(image);

  const auto start = std::chrono::steady_clock::now();
  const auto found = Find(image.string());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // A guard against waiting on damage for ever, not a measure of speed (that is bench/'s).
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  ASSERT_FALSE(found) << found->front().name;
  const std::string message = found.error().Message();
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_EQ(message.rfind(image.string() + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(c.reason != nullptr ? c.reason : "holds no Windows installation"),
            std::string::npos)
      << message;
}

INSTANTIATE_TEST_SUITE_P(
    Images, Damaged,
    ::testing::Values(
        DamageCase{"truncated_raw", Container::kRaw, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) { fs::resize_file(image, 3'000'000); },
                   "partition 1 extends past the end of the disk"},
        DamageCase{"truncated_superfloppy", Container::kRaw, Table::kNone, FileSystem::kFat16,
                   [](fs::path& image) { fs::resize_file(image, 3'000'000); },
                   "the file system of the disk is larger than its partition"},
        DamageCase{"truncated_dynamic_vhd", Container::kVhdDynamic, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) { TruncateTo(image, 0.6); },
                   "damaged VHD: the footer at the end of the file is missing"},
        DamageCase{"vhd_footer_damaged", Container::kVhdDynamic, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) { Patch(image, fs::file_size(image) - 512 + 63, {0x07}); },
                   "damaged VHD: footer checksum mismatch"},
        DamageCase{"truncated_vdi", Container::kVdiDynamic, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) { TruncateTo(image, 0.6); },
                   "damaged VDI: blocks lie past the end of the file"},
        DamageCase{"truncated_qcow2", Container::kQcow2, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) { TruncateTo(image, 0.6); }, "cannot read the qcow2 disk"},
        DamageCase{"qcow_version_1_compressed_cluster_of_0_bytes", Container::kQcow1, Table::kMbr,
                   FileSystem::kFat32,
                   [](fs::path& image) {
                     // The first L2 entry of L1[0]: compressed, 0 bytes, at 0x2000.
                     const std::vector<std::uint8_t> bytes = Slurp(image);
                     const std::uint64_t l2 = Be64(bytes, Be64(bytes, 40));
                     Patch(image, l2, {0x80, 0, 0, 0, 0, 0, 0x20, 0});
                   },
                   "cannot read the qcow disk at offset 0"},
        DamageCase{"truncated_vmdk", Container::kVmdkSparse, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) { TruncateTo(image, 0.6); }, "cannot read the VMDK disk"},
        DamageCase{"truncated_stream_vmdk", Container::kVmdkStream, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) { TruncateTo(image, 0.2); }, "VMDK"},
        DamageCase{"truncated_e01", Container::kE01, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) { TruncateTo(image, 0.6); }, "E01"},
        DamageCase{"boot_sector_0_bytes_per_sector", Container::kRaw, Table::kMbr,
                   FileSystem::kFat32,
                   [](fs::path& image) {
                     Patch(image, kPartition + 11, {0, 0});
                   },
                   "partition 1: no FAT or NTFS file system"},
        DamageCase{"boot_sector_0_sectors_per_cluster", Container::kRaw, Table::kMbr,
                   FileSystem::kFat32, [](fs::path& image) { Patch(image, kPartition + 13, {0}); },
                   "partition 1: no FAT or NTFS file system"},
        DamageCase{"fat_cluster_loop", Container::kRaw, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) {
                     // SYSTEM's first cluster made to follow itself.
                     const std::vector<std::uint8_t> bytes = Slurp(image);
                     const std::uint64_t entry = Locate(bytes, "SYSTEM     \x10");
                     const std::uint32_t cluster =
                         Le(bytes, entry + 20, 2) << 16 | Le(bytes, entry + 26, 2);
                     const std::uint64_t fat = kPartition + Le(bytes, kPartition + 14, 2) * 512u;
                     Patch(image, fat + cluster * 4u,
                           {static_cast<std::uint8_t>(cluster),
                            static_cast<std::uint8_t>(cluster >> 8),
                            static_cast<std::uint8_t>(cluster >> 16), 0});
                   },
                   "the cluster chain of a folder loops or is broken (damaged FAT)"},
        DamageCase{"kernel32_size_all_ones", Container::kRaw, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) {
                     const std::uint64_t entry = Locate(Slurp(image), "KERNEL32DLL");
                     Patch(image, entry + 28, {0xFF, 0xFF, 0xFF, 0xFF});
                   },
                   "C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL of partition 1: "},
        DamageCase{"kernel32_start_cluster_0", Container::kRaw, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) {
                     const std::uint64_t entry = Locate(Slurp(image), "KERNEL32DLL");
                     Patch(image, entry + 20, {0, 0});
                     Patch(image, entry + 26, {0, 0});
                   },
                   "C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL of partition 1: "},
        DamageCase{
            "kernel32_cluster_past_the_end", Container::kRaw, Table::kMbr, FileSystem::kFat32,
            [](fs::path& image) {
              const std::uint64_t entry = Locate(Slurp(image), "KERNEL32DLL");
              Patch(image, entry + 20, {0x00, 0x01});
            },
            "C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL of partition 1: "},
        DamageCase{"partition_past_the_end", Container::kRaw, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) {
                     Patch(image, 446 + 12, {0xFF, 0xFF, 0xFF, 0x0F});
                   },
                   "partition 1 extends past the end of the disk"},
        DamageCase{"bad_mft_record", Container::kRaw, Table::kNone, FileSystem::kNtfs,
                   [](fs::path& image) {
                     // The MFT record of the Windows folder: past the system files, the one holding
                     // its name.
                     const std::vector<std::uint8_t> bytes = Slurp(image);
                     const std::uint64_t cluster = Le(bytes, 11, 2) * std::uint64_t{bytes[13]};
                     const std::uint64_t mft = Le(bytes, 0x30, 4) * cluster;
                     const std::uint64_t name =
                         Locate(bytes, std::string("W\0I\0N\0D\0O\0W\0S\0", 14), mft + 24 * 1024);
                     // Its header kept, its attributes garbage.
                     Patch(image, mft + (name - mft) / 1024 * 1024 + 0x38,
                           std::vector<std::uint8_t>(1024 - 0x38, 0xFF));
                   },
                   nullptr},
        DamageCase{"ntfs_0_sectors_per_cluster", Container::kRaw, Table::kNone, FileSystem::kNtfs,
                   [](fs::path& image) { Patch(image, 13, {0}); }, "damaged NTFS: "},
        DamageCase{"ntfs_mft_zeroed", Container::kRaw, Table::kNone, FileSystem::kNtfs,
                   [](fs::path& image) {
                     const std::vector<std::uint8_t> bytes = Slurp(image);
                     const std::uint64_t cluster = Le(bytes, 11, 2) * std::uint64_t{bytes[13]};
                     Patch(image, Le(bytes, 0x30, 4) * cluster, std::vector<std::uint8_t>(16384));
                   },
                   "damaged NTFS: "},
        DamageCase{"ntfs_2_to_the_60_sectors", Container::kRaw, Table::kMbr, FileSystem::kNtfs,
                   [](fs::path& image) {
                     Patch(image, kPartition + 0x28, {0, 0, 0, 0, 0, 0, 0, 0x10});
                   },
                   "the file system of partition 1 is larger than its partition"},
        DamageCase{"gpt_entries_lba_wraps", Container::kRaw, Table::kGpt, FileSystem::kFat32,
                   [](fs::path& image) {
                     Patch(image, 512 + 72, {0, 0, 0, 0, 0, 0, 0, 0x10});
                   },
                   "damaged GPT: its partition entries lie past the end of the disk"},
        DamageCase{"split_raw_middle_segment_missing", Container::kSplitRaw, Table::kMbr,
                   FileSystem::kFat32,
                   [](fs::path& image) { fs::remove(image.parent_path() / "disk.split.003"); },
                   "split raw: disk.split.003 is missing"},
        DamageCase{"e01_middle_segment_missing", Container::kRaw, Table::kMbr, FileSystem::kFat32,
                   [](fs::path& image) {
                     // Uncompressed in 1 MiB segments, the second one gone.
                     const fs::path base = image.parent_path() / "seg";
                     ASSERT_EQ(testing::Sh("ewfacquire -u -q -t " + testing::Quoted(base) +
                                           " -f encase6 -c none -S 1MiB -C case -D fixture -e "
                                           "tamsel -E 1 -N none -m fixed -M physical " +
                                           testing::Quoted(image) + " >/dev/null"),
                               "");
                     fs::remove(base.string() + ".E02");
                     image = base.string() + ".E01";
                   },
                   "E01: seg.E02 is missing"},
        DamageCase{"empty_file", Container::kRaw, Table::kNone, FileSystem::kFat12,
                   [](fs::path& image) { fs::resize_file(image, 0); }, "is empty"},
        DamageCase{"qcow2_backing_file_missing", Container::kQcow2Overlay, Table::kMbr,
                   FileSystem::kFat16,
                   [](fs::path& image) { fs::remove(image.parent_path() / "disk.base.qcow2"); },
                   "backing file disk.base.qcow2 not found"}),
    [](const auto& test) { return std::string(test.param.name); });

// --- partly readable disks --------------------------------------------------------------------

// What a tool prints and its exit status.
struct ToolRun {
  std::string out, err;
  int status = -1;
};

ToolRun RunTool(const std::string& tool, const std::string& arguments) {
  ScratchDir scratch;
  const fs::path out = scratch.path() / "out";
  const fs::path err = scratch.path() / "err";
  const std::string command = "TZ=UTC0 LC_ALL=C " +
                              (fs::path(TAMSEL_BUILD_DIR) / "tools" / tool).string() + " " +
                              arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
  ToolRun run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto text = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  run.out = text(out);
  run.err = text(err);
  return run;
}

struct PartialCase {
  const char* name;
  std::uint64_t keep_sectors;  // of the two-partition disk below
};

class PartlyReadable : public DiskImages, public ::testing::WithParamInterface<PartialCase> {};

// A disk cut short in or before its second partition: the first is still read and reported,
// the second is an error naming it, and the report's exit status says not all was read.
TEST_P(PartlyReadable, ReportsWhatCanBeReadAndNamesWhatCannot) {
  const fs::path image = scratch_.path() / "disk.img";
  // Partition 1 at sector 2,048, 65,536 sectors; partition 2 at sector 69,632.
  ASSERT_EQ(testing::WriteDisk(image, Table::kMbr,
                               {{FileSystem::kFat16, {kDemoDir / "win98"}},
                                {FileSystem::kFat16, {kDemoDir / "win95"}}}),
            "");
  fs::resize_file(image, GetParam().keep_sectors * 512);
  const std::string lost = "partition 2 extends past the end of the disk (truncated image?)";

  std::vector<win32::LocateError> unreadable;
  const auto found =
      win32::InstallationsIn(win32::ParseInstallationName(image.string()), &unreadable);
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().name, image.string() + "@1:\\WINDOWS");
  EXPECT_EQ(Analyse(found->front()), AnalyseFolder("win98", "WINDOWS"));
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable.front().Message(), image.string() + ": " + lost);

  const auto first = Find(image.string() + "@1");
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->front().name, image.string() + "@1:\\WINDOWS");
  const auto second = Find(image.string() + "@2");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), image.string() + ": " + lost);

  const ToolRun text = RunTool("tamsel-report", testing::Quoted(image));
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "OS: Windows98\r\nWinsock: 2.2\r\nDUN: Win98\r\n");
  EXPECT_EQ(text.err, "tamsel-report: " + image.string() + ": " + lost + "\n");
  const ToolRun json = RunTool("tamsel-report", "--json " + testing::Quoted(image));
  EXPECT_EQ(json.status, 1);
  EXPECT_THAT(json.out, ::testing::HasSubstr("\"error\":\"" + lost + "\""));
  EXPECT_THAT(json.out, ::testing::HasSubstr("\"windows_dir\":\"" + image.string() + "@1:"));
}

INSTANTIATE_TEST_SUITE_P(Truncated, PartlyReadable,
                         ::testing::Values(PartialCase{"inside_the_second_partition", 80'000},
                                           PartialCase{"before_the_second_partition", 68'000}),
                         [](const auto& test) { return std::string(test.param.name); });

// --- damage inside the files read -------------------------------------------------------------

struct FileDamageCase {
  const char* name;
  const char* entry;  // the 8.3 name of the entry damaged
  // Changes the entry (32 bytes at `at`) or its chain, given the first FAT's offset.
  std::function<void(const fs::path& image, std::uint64_t at, std::uint32_t cluster,
                     std::uint64_t fat)>
      damage;
  const char* reason;  // what the tool's message says after the file's name
};

class DamagedFile : public DiskImages, public ::testing::WithParamInterface<FileDamageCase> {};

// A candidate whose bytes the image's damage keeps from being read is no file without version
// information: the analysis goes on as the window's does, and the tools say what was damaged.
TEST_P(DamagedFile, IsNamedByTheToolsNotPassedOver) {
  const FileDamageCase& c = GetParam();
  const fs::path image = scratch_.path() / "disk.img";
  ASSERT_EQ(testing::WriteDisk(image, Table::kMbr, {{FileSystem::kFat32, {kDemoDir / "win98"}}}),
            "");
  const std::vector<std::uint8_t> bytes = Slurp(image);
  const std::uint64_t entry = Locate(bytes, c.entry);
  const std::uint32_t cluster = Le(bytes, entry + 20, 2) << 16 | Le(bytes, entry + 26, 2);
  c.damage(image, entry, cluster, kPartition + Le(bytes, kPartition + 14, 2) * 512u);
  std::string stem(c.entry, 8);
  stem.erase(stem.find_last_not_of(' ') + 1);
  const std::string file = "C:\\WINDOWS\\SYSTEM\\" + stem + "." + std::string(c.entry + 8);

  const ToolRun report = RunTool("tamsel-report", testing::Quoted(image));
  EXPECT_EQ(report.status, 1) << report.out << report.err;
  EXPECT_THAT(report.err, ::testing::HasSubstr("tamsel-report: " + image.string() + ": " + file +
                                               " of partition 1: " + c.reason));
  EXPECT_EQ(std::count(report.err.begin(), report.err.end(), '\n'), 1) << report.err;

  const std::string inside = image.string() + "@1:\\" + file.substr(3);
  const ToolRun verinfo = RunTool("tamsel-verinfo", testing::Quoted(inside));
  EXPECT_EQ(verinfo.status, 2) << verinfo.out << verinfo.err;
  EXPECT_EQ(verinfo.out, "");
  EXPECT_THAT(verinfo.err, ::testing::HasSubstr("tamsel-verinfo: " + inside + ": "));
  EXPECT_THAT(verinfo.err, ::testing::HasSubstr(c.reason));
}

void PutFat32(const fs::path& image, std::uint64_t fat, std::uint32_t cluster, std::uint32_t next) {
  Patch(image, fat + cluster * 4ull,
        {static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8),
         static_cast<std::uint8_t>(next >> 16), static_cast<std::uint8_t>(next >> 24)});
}

constexpr const char* kBrokenChain = "the cluster chain of a file loops or is broken (damaged FAT)";

INSTANTIATE_TEST_SUITE_P(
    Fat, DamagedFile,
    ::testing::Values(
        FileDamageCase{"ws2_32_chain_loops", "WS2_32  DLL",
                       [](const fs::path& image, std::uint64_t, std::uint32_t cluster,
                          std::uint64_t fat) { PutFat32(image, fat, cluster + 1, cluster); },
                       kBrokenChain},
        FileDamageCase{"ws2_32_chain_freed", "WS2_32  DLL",
                       [](const fs::path& image, std::uint64_t, std::uint32_t cluster,
                          std::uint64_t fat) { PutFat32(image, fat, cluster, 0); },
                       kBrokenChain},
        FileDamageCase{"rasapi32_chain_past_the_end", "RASAPI32DLL",
                       [](const fs::path& image, std::uint64_t, std::uint32_t cluster,
                          std::uint64_t fat) { PutFat32(image, fat, cluster + 3, 0x0FFFFF00); },
                       kBrokenChain}),
    [](const auto& test) { return std::string(test.param.name); });

// --- what the messages say --------------------------------------------------------------------

// Each name tamsel-report is given, and the one line it must say: the input named once, what
// is wrong with the suffix or the disk, never "no such file or directory".
TEST_F(DiskImages, ReportSaysWhatIsWrongWithANameOnce) {
  const fs::path mbr = scratch_.path() / "mbr.img";
  ASSERT_EQ(testing::WriteDisk(mbr, Table::kMbr, {{FileSystem::kFat16, {kDemoDir / "win98"}}}), "");
  const fs::path logical = scratch_.path() / "logical.img";
  ASSERT_EQ(testing::WriteDisk(logical, Table::kLogical,
                               {{FileSystem::kFat16, {kDemoDir / "win98"}},
                                {FileSystem::kFat12, {kDemoDir / "win95"}}}),
            "");
  const fs::path floppy = scratch_.path() / "floppy.img";
  ASSERT_EQ(testing::WriteDisk(floppy, Table::kNone, {{FileSystem::kFat12, {kDemoDir / "win95"}}}),
            "");
  const fs::path empty = scratch_.path() / "empty.vhd";
  ASSERT_EQ(testing::Sh("qemu-img create -q -f vpc " + testing::Quoted(empty) + " 0"), "");
  // Volumes of other systems, made by their own tools.
  const auto volume = [&](const std::string& name, const std::string& make) {
    const fs::path path = scratch_.path() / name;
    EXPECT_EQ(testing::Sh("truncate -s 8M " + testing::Quoted(path) + " && " + make + " " +
                          testing::Quoted(path) + " >/dev/null"),
              "");
    return path.string();
  };
  const fs::path iso = scratch_.path() / "cd.iso";
  ASSERT_EQ(testing::Sh("xorriso -as mkisofs -quiet -o " + testing::Quoted(iso) + " " +
                        testing::Quoted(kDemoDir / "win98")),
            "");
  const std::string disk = mbr.string();
  struct Case {
    std::string name;
    std::string says;
  };
  const std::vector<Case> cases = {
      {disk + "@0", "partitions are numbered from 1"},
      {disk + "@-1", "partitions are numbered from 1"},
      {disk + "@01", "not a partition number: 01"},
      {disk + "@+1", "not a partition number: +1"},
      {disk + "@1x", "not a partition number: 1x"},
      {disk + "@1@2", "not a partition number: 1@2"},
      {disk + "@4294967296", "not a partition number: 4294967296"},
      {disk + "@", "no partition number after @"},
      {disk + ":\\", "no Windows directory named after :\\"},
      {disk + "@3", "no partition 3"},
      {disk + "@1:\\..", "holds no Windows directory .."},
      {logical.string() + "@1",
       "partition 1 is an extended partition: its logical partitions are 5, 6"},
      {floppy.string() + "@1", "has no partition table: name it without @1"},
      {empty.string(), "the VHD dynamic disk is empty"},
      {volume("ext2.img", "mkfs.ext2 -q -F"), "holds an ext2 file system, not FAT or NTFS"},
      {volume("ext3.img", "mkfs.ext3 -q -F"), "holds an ext3 file system, not FAT or NTFS"},
      {volume("ext4.img", "mkfs.ext4 -q -F"), "holds an ext4 file system, not FAT or NTFS"},
      {volume("exfat.img", "mkfs.exfat"), "holds an exFAT file system, not FAT or NTFS"},
      {iso.string(), "holds an ISO 9660 file system, not FAT or NTFS"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool("tamsel-report", testing::Quoted(c.name));
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, "tamsel-report: " + c.name + ": " + c.says + "\n");
  }
  // A trailing backslash is the same folder.
  const ToolRun folder = RunTool("tamsel-report", testing::Quoted(disk + "@1:\\WINDOWS\\"));
  EXPECT_EQ(folder.status, 0) << folder.err;
  EXPECT_EQ(folder.out, "OS: Windows98\r\nWinsock: 2.2\r\nDUN: Win98\r\n");
}

// TSK describes a GPT entry by its name alone; the type GUID says what the partition is.
TEST_F(DiskImages, GptPartitionGivesItsTypeByNameAndGuidAndItsOwnName) {
  const fs::path image = scratch_.path() / "gpt.img";
  ASSERT_EQ(testing::WriteDisk(image, Table::kGpt, {{FileSystem::kFat32, {kDemoDir / "win98"}}}),
            "");
  ASSERT_EQ(testing::Sh("sfdisk -q --part-label " + testing::Quoted(image) + " 1 'Basic data " +
                        "partition'"),
            "");
  const auto found = Find(image.string());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_TRUE(found->front().image && found->front().image->partition);
  const auto& partition = *found->front().image->partition;
  EXPECT_EQ(partition.type, "Microsoft basic data (EBD0A0A2-B9E5-4433-87C0-68B6B72699C7)");
  EXPECT_EQ(partition.name, "Basic data partition");
  const ToolRun json = RunTool("tamsel-report", "--json " + testing::Quoted(image));
  EXPECT_THAT(json.out, ::testing::HasSubstr(
                            "\"type\":\"Microsoft basic data (EBD0A0A2-B9E5-4433-87C0-68B6B72699C7)"
                            "\",\"name\":\"Basic data partition\""));
}

// --- crafted directories --------------------------------------------------------------------

void PutLe(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// A FAT32 root whose chain, after its own entries, holds `count` folder entries that all name
// the root's own cluster: each folder is the root again.
void AddFoldersNamingTheRoot(const fs::path& image, std::uint32_t count) {
  std::vector<std::uint8_t> bytes = Slurp(image);
  const std::uint32_t sector = Le(bytes, 11, 2);
  const std::uint32_t cluster_bytes = sector * bytes[13];
  const std::uint64_t fat = Le(bytes, 14, 2) * std::uint64_t{sector};
  const std::uint32_t fat_sectors = Le(bytes, 36, 4);
  const std::uint64_t data = fat + std::uint64_t{bytes[16]} * fat_sectors * sector;
  const std::uint32_t root = Le(bytes, 44, 4);
  const std::uint32_t clusters =
      static_cast<std::uint32_t>((Le(bytes, 32, 4) * std::uint64_t{sector} - data) / cluster_bytes);
  const auto at = [&](std::uint32_t cluster) { return data + (cluster - 2ull) * cluster_bytes; };
  // The root's chain, then new clusters from the volume's end (mcopy fills it from the start).
  std::vector<std::uint32_t> chain{root};
  while (Le(bytes, fat + chain.back() * 4ull, 4) < 0x0FFFFFF8) {
    chain.push_back(Le(bytes, fat + chain.back() * 4ull, 4) & 0x0FFFFFFF);
  }
  const std::uint32_t added = (count * 32 + cluster_bytes - 1) / cluster_bytes + 1;
  for (std::uint32_t i = 0; i < added; ++i) {
    const std::uint32_t next = clusters + 1 - added + i;
    for (int copy = 0; copy < bytes[16]; ++copy) {
      const std::uint64_t table = fat + std::uint64_t(copy) * fat_sectors * sector;
      PutLe(bytes, table + chain.back() * 4ull, next, 4);
      PutLe(bytes, table + next * 4ull, 0x0FFFFFFF, 4);
    }
    chain.push_back(next);
  }
  std::size_t slot = 0;
  const auto slot_at = [&](std::size_t n) {
    return at(chain[n * 32 / cluster_bytes]) + n * 32 % cluster_bytes;
  };
  while (bytes[slot_at(slot)] != 0) {
    ++slot;
  }
  for (std::uint32_t i = 0; i < count; ++i, ++slot) {
    const std::uint64_t entry = slot_at(slot);
    char name[24];
    std::snprintf(name, sizeof name, "D%07u   ", i);
    std::copy_n(name, 11, bytes.begin() + static_cast<std::ptrdiff_t>(entry));
    bytes[entry + 11] = 0x10;
    PutLe(bytes, entry + 20, root >> 16, 2);
    PutLe(bytes, entry + 26, root & 0xFFFF, 2);
  }
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Each listing was kept per entry that named it: n folders naming one cluster cost n listings
// of n names, which exhausted memory at 10,000.
// qemu-img's two ways of encrypting a qcow2: without the key nothing of the disk can be read,
// and the message says so rather than calling the image damaged.
TEST_F(DiskImages, EncryptedQcow2SaysItCannotBeReadWithoutItsKey) {
  for (const std::string format : {"luks", "aes"}) {
    SCOPED_TRACE(format);
    const fs::path image = scratch_.path() / ("encrypted-" + format + ".qcow2");
    ASSERT_EQ(testing::Sh("qemu-img create -q -f qcow2 --object secret,id=key,data=secret -o "
                          "encrypt.format=" +
                          format + ",encrypt.key-secret=key " + testing::Quoted(image) + " 16M"),
              "");
    const auto found = Find(image.string());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().Message(),
              image.string() + ": encrypted qcow2: cannot be read without its key");
  }
}

TEST_F(DiskImages, FatFoldersAllNamingTheRootAreListedOnce) {
  const fs::path image = scratch_.path() / "bomb.img";
  ASSERT_EQ(testing::WriteDisk(image, Table::kNone, {{FileSystem::kFat32, {kDemoDir / "win98"}}}),
            "");
  // Kept per naming entry, their listings would hold 10,000 x 10,001 names: more than the
  // image reader's address space, so it would die rather than answer.
  AddFoldersNamingTheRoot(image, 10000);
  const auto found = Find(image.string());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().name, image.string() + ":\\WINDOWS");
}

// FAT long names hold what Windows refuses in a name; such a folder is no Windows directory and
// no component of a path, whatever its 8.3 alias.
TEST_F(DiskImages, FatNamesWindowsCannotHoldAreNoInstallations) {
  const fs::path tree = scratch_.path() / "tree";
  fs::create_directories(tree);
  // Each name as copied in, then where (within its first five characters) what replaces its
  // characters there: "WIN\DOWS", "C:\WIN", a CR/LF, a TAB.
  struct Crafted {
    std::string name;
    std::size_t at;
    std::string bad;
  };
  const std::vector<Crafted> names = {
      {"WinXDows", 3, "\\"}, {"CabWIN", 1, ":\\"}, {"Wiabdows", 2, "\r\n"}, {"WinTab", 3, "\t"}};
  fs::copy(kDemoDir / "win98" / "WINDOWS", tree / "WINDOWS", fs::copy_options::recursive);
  for (const Crafted& crafted : names) {
    fs::copy(kDemoDir / "win98" / "WINDOWS", tree / crafted.name, fs::copy_options::recursive);
  }
  const fs::path image = scratch_.path() / "names.img";
  ASSERT_EQ(testing::WriteDisk(image, Table::kNone, {{FileSystem::kFat16, {tree}}}), "");
  const std::vector<std::uint8_t> bytes = Slurp(image);
  for (const Crafted& crafted : names) {
    std::string units;  // the long-name entry's first five UTF-16 units
    for (std::size_t i = 0; i < 5; ++i) {
      units += crafted.name[i];
      units += '\0';
    }
    const std::uint64_t piece = Locate(bytes, units);
    for (std::size_t i = 0; i < crafted.bad.size(); ++i) {
      Patch(image, piece + 2 * (crafted.at + i), {static_cast<std::uint8_t>(crafted.bad[i])});
    }
  }
  const auto found = Find(image.string());
  ASSERT_TRUE(found) << found.error().Message();
  std::vector<std::string> listed;
  for (const auto& installation : *found) {
    listed.push_back(installation.name);
  }
  EXPECT_EQ(listed, std::vector<std::string>{image.string() + ":\\WINDOWS"});
  EXPECT_EQ(found->front().drive->Match("", "WINXDOWS"), std::nullopt);
}

// DOS wrote an 8.3 name's bytes from 0x80 in its OEM code page: shown as DOS showed them (code
// page 437), never as TSK's '^', and the entry's own stamps still read.
TEST_F(DiskImages, FatShortNameBytesFrom0x80ReadInCodePage437) {
  const fs::path image = scratch_.path() / "oem.img";
  ASSERT_EQ(testing::WriteDisk(image, Table::kNone, {{FileSystem::kFat16, {kDemoDir / "win98"}}}),
            "");
  Patch(image, Locate(Slurp(image), "WINDOWS    \x10") + 4, {0x99});  // WIND\x99WS: WINDÖWS
  const auto found = Find(image.string());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().name, image.string() + ":\\WIND\xC3\x96WS");
  const Outcome folder = AnalyseFolder("win98", "WINDOWS");
  const Outcome outcome = Analyse(found->front());
  EXPECT_EQ(outcome.results.WinsockSize, folder.results.WinsockSize);
  EXPECT_EQ(outcome.results.WinsockAge, folder.results.WinsockAge);
  EXPECT_EQ(outcome.os, folder.os);
}

// --- FAT stamps ------------------------------------------------------------------------------

struct StampCase {
  const char* name;
  const char* zone;  // the host's, during the analysis
  std::uint16_t date, time;
  bool valid;  // whether the words hold a date the date item can show
};

constexpr std::uint16_t DosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr std::uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

class FatStamps : public DiskImages, public ::testing::WithParamInterface<StampCase> {
 protected:
  void TearDown() override { testing::PinTimeAndLocale(); }
};

// A FAT stamp is the directory entry's own words: the local time the writing machine saw, so no
// zone rule applies to it and invalid fields stay as they are.
TEST_P(FatStamps, AreTheEntrysWordsExactly) {
  const StampCase& c = GetParam();
  const fs::path image = scratch_.path() / "floppy.img";
  ASSERT_EQ(testing::WriteDisk(image, Table::kNone, {{FileSystem::kFat16, {kDemoDir / "win98"}}}),
            "");
  const std::vector<std::uint8_t> bytes = Slurp(image);
  for (const char* name : {"WS2_32  DLL", "WINSOCK DLL", "RASAPI32DLL", "KERNEL32DLL"}) {
    const std::uint64_t entry = Locate(bytes, name);
    Patch(image, entry + 22,
          {static_cast<std::uint8_t>(c.time), static_cast<std::uint8_t>(c.time >> 8),
           static_cast<std::uint8_t>(c.date), static_cast<std::uint8_t>(c.date >> 8)});
  }
  setenv("TZ", c.zone, 1);
  tzset();

  const auto found = Find(image.string());
  ASSERT_TRUE(found) << found.error().Message();
  const auto& drive = *found->front().drive;
  const auto entry = drive.Stat("WINDOWS/SYSTEM/WINSOCK.DLL");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->local_write, (win32::DosStamp{c.date, c.time}));

  const Outcome outcome = Analyse(found->front());
  const std::uint32_t stamp = std::uint32_t{c.date} << 16 | c.time;
  EXPECT_EQ(outcome.results.WinsockAge, stamp);
  EXPECT_EQ(outcome.results.DunAge, stamp);
  // The date item of an unknown version shows what these words give.
  EXPECT_EQ(win32::ShortDateFromStamp(outcome.results.WinsockAge) == "?", !c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Words, FatStamps,
    ::testing::Values(
        // 02:30 on 2021-03-14 does not exist in New York: clocks went from 02:00 to 03:00.
        StampCase{"in_daylight_saving_gap", "America/New_York", DosDate(2021, 3, 14),
                  DosTime(2, 30, 0), true},
        StampCase{"odd_second_kept_as_written", "UTC0", DosDate(1998, 5, 11), DosTime(20, 1, 59),
                  true},
        StampCase{"seconds_field_past_59", "UTC0", DosDate(1998, 5, 11),
                  static_cast<std::uint16_t>(DosTime(20, 1, 0) | 31), true},
        StampCase{"day_0", "Europe/Berlin", DosDate(1998, 5, 0), DosTime(12, 0, 0), false},
        StampCase{"month_13", "UTC0", DosDate(1998, 13, 1), DosTime(12, 0, 0), false},
        StampCase{"month_0", "UTC0", DosDate(1998, 0, 1), DosTime(12, 0, 0), false}),
    [](const auto& test) { return std::string(test.param.name); });

// --- files named inside images ---------------------------------------------------------------

// Everything tamsel-verinfo prints after its first line (the name it was given).
std::string VerinfoBody(const std::string& name) {
  const fs::path tool = fs::path(TAMSEL_BUILD_DIR) / "tools" / "tamsel-verinfo";
  FILE* pipe = popen(("TZ=UTC0 LC_ALL=C " + tool.string() + " '" + name + "' 2>&1").c_str(), "r");
  std::string output;
  std::array<char, 512> chunk{};
  while (pipe != nullptr && std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
    output += chunk.data();
  }
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  EXPECT_EQ(status, 0) << output;
  return output.substr(std::min(output.find('\n'), output.size()));
}

TEST_F(DiskImages, VerinfoReadsAFileInsideAnImageByItsName) {
  const fs::path raw = scratch_.path() / "disk.img";
  ASSERT_EQ(testing::WriteDisk(raw, Table::kMbr, {{FileSystem::kFat32, {kDemoDir / "win98"}}}), "");
  fs::path image;
  ASSERT_EQ(testing::Convert(raw, Container::kVhdDynamic, image), "");
  const std::string inside = VerinfoBody(image.string() + "@1:\\windows\\system\\winsock.dll");
  EXPECT_NE(inside.find("File version"), std::string::npos) << inside;
  EXPECT_EQ(inside,
            VerinfoBody((kDemoDir / "win98" / "WINDOWS" / "SYSTEM" / "WINSOCK.DLL").string()));
}

// Windows gives a long name an 8.3 alias, which NTFS indexes as an entry of its own: TSK folds
// it into the long name's entry, so the folder is one installation, opened by either name.
TEST_F(DiskImages, NtfsFolderWithA83AliasIsOneInstallation) {
  const fs::path tree = scratch_.path() / "tree";
  fs::create_directories(tree);
  fs::copy(kDemoDir / "nt4" / "WINNT", tree / "Windows NT", fs::copy_options::recursive);
  const fs::path image = scratch_.path() / "ntfs.img";
  ASSERT_EQ(testing::WriteDisk(image, Table::kNone, {{FileSystem::kNtfs, {tree}}}), "");
  ASSERT_EQ(testing::Sh(testing::kNtfsPut.string() + " " + testing::Quoted(image) +
                        " '/Windows NT' --dos=WINDOW~1"),
            "");
  const auto found = Find(image.string());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().name, image.string() + ":\\Windows NT");
  // The alias still opens it, as on Windows.
  EXPECT_EQ(found->front().drive->Match("", "window~1"), "Windows NT");
  EXPECT_EQ(Analyse(found->front()).results.WinsockSize,
            AnalyseFolder("nt4", "WINNT").results.WinsockSize);
}

// A program run from outside the build tree looks for the module where it is installed; when
// it is not there, an image gets the answer of a build without image support, and no crash.
TEST_F(DiskImages, ProgramWithoutTheModuleSaysImagesAreNotSupported) {
  const fs::path copy = scratch_.path() / "tamsel-report";
  fs::copy_file(fs::path(TAMSEL_BUILD_DIR) / "tools" / "tamsel-report", copy);
  const std::string installed = TAMSEL_DISK_MODULE_INSTALL_PATH;
  if (fs::exists(installed)) {
    GTEST_SKIP() << "the module is installed at " << installed;
  }
  const fs::path image = kDemoDir / "win98.vhd";
  const std::string failure = testing::Sh(testing::Quoted(copy) + " " + testing::Quoted(image));
  EXPECT_NE(failure.find(image.string() + ": disk images are not supported by this build"),
            std::string::npos)
      << failure;
}

// An installation moved to another prefix (cmake --install --prefix, a copied tree) finds the
// reader where it lies beside the program, and the reader its module beside itself, not only
// where they were meant to be installed.
TEST_F(DiskImages, ProgramMovedWithItsModuleStillReadsImages) {
  const fs::path bin = scratch_.path() / "prefix" / "bin";
  fs::create_directories(bin);
  fs::copy_file(fs::path(TAMSEL_BUILD_DIR) / "tools" / "tamsel-report", bin / "tamsel-report");
  const fs::path module = (bin / TAMSEL_DISK_MODULE_FROM_PROGRAM).lexically_normal();
  fs::create_directories(module.parent_path());
  fs::copy_file(TAMSEL_DISK_MODULE_BUILT, module);
  const fs::path reader = (bin / TAMSEL_IMAGE_READER_FROM_PROGRAM).lexically_normal();
  fs::create_directories(reader.parent_path());
  fs::copy_file(TAMSEL_IMAGE_READER_BUILT, reader);
  const fs::path image = kDemoDir / "win98.vhd";
  const fs::path report = scratch_.path() / "report.txt";
  ASSERT_EQ(testing::Sh(testing::Quoted(bin / "tamsel-report") + " " + testing::Quoted(image) +
                        " >" + testing::Quoted(report)),
            "");
  std::ifstream in(report, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "OS: Windows98\r\nWinsock: 2.2\r\nDUN: Win98\r\n");
}

// --- differencing VHD ---------------------------------------------------------------------------

void PutBig(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[at + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  }
}

void PutChecksum(std::vector<std::uint8_t>& record, std::size_t at) {
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : record) {
    sum += byte;
  }
  PutBig(record, at, ~sum, 4);
}

// A differencing VHD over `parent` (named by its file name, as Windows stores it) with no block
// of its own: every byte comes from the parent. qemu-img cannot write this kind. `named` and
// `entries`, when given, replace the parent's name and the table's length (left sparse).
void WriteEmptyChild(const fs::path& parent, const fs::path& child, std::string named = "",
                     std::uint64_t entries = 0) {
  const std::vector<std::uint8_t> parent_bytes = Slurp(parent);
  std::vector<std::uint8_t> footer(parent_bytes.end() - 512, parent_bytes.end());
  const std::uint64_t block = 2u << 20;
  if (entries != 0) {
    PutBig(footer, 40, entries * block, 8);
    PutBig(footer, 48, entries * block, 8);
  }
  PutBig(footer, 16, 512, 8);  // the dynamic header follows the footer's copy
  PutBig(footer, 60, 4, 4);    // differencing
  PutBig(footer, 64, 0, 4);
  PutChecksum(footer, 64);
  std::uint64_t size = 0;
  for (int i = 0; i < 8; ++i) {
    size = size << 8 | footer[48 + static_cast<std::size_t>(i)];
  }
  if (entries == 0) {
    entries = (size + block - 1) / block;
  }
  std::vector<std::uint8_t> header(1024, 0);
  std::copy_n("cxsparse", 8, header.begin());
  PutBig(header, 8, ~std::uint64_t{0}, 8);
  PutBig(header, 16, 1536, 8);
  PutBig(header, 24, 0x00010000, 4);
  PutBig(header, 28, entries, 4);
  PutBig(header, 32, block, 4);
  const std::string name = named.empty() ? parent.filename().string() : named;
  for (std::size_t i = 0; i < name.size(); ++i) {
    header[64 + 2 * i + 1] = static_cast<std::uint8_t>(name[i]);
  }
  PutChecksum(header, 36);
  const std::uint64_t table_bytes = (entries * 4 + 511) / 512 * 512;
  std::vector<std::uint8_t> table(
      static_cast<std::size_t>(std::min<std::uint64_t>(table_bytes, 1u << 20)), 0xFF);
  std::ofstream out(child, std::ios::binary);
  for (const std::vector<std::uint8_t>* part : {&footer, &header, &table}) {
    out.write(reinterpret_cast<const char*>(part->data()),
              static_cast<std::streamsize>(part->size()));
  }
  // A table longer than a mebibyte stays a hole: all zeros, every block at sector 0.
  out.seekp(static_cast<std::streamoff>(1536 + table_bytes));
  out.write(reinterpret_cast<const char*>(footer.data()),
            static_cast<std::streamsize>(footer.size()));
}

TEST_F(DiskImages, DifferencingVhdReadsThroughItsParentBesideIt) {
  const fs::path raw = scratch_.path() / "disk.img";
  ASSERT_EQ(testing::WriteDisk(raw, Table::kMbr, {{FileSystem::kFat32, {kDemoDir / "win98"}}}), "");
  fs::path parent;
  ASSERT_EQ(testing::Convert(raw, Container::kVhdDynamic, parent), "");
  const fs::path child = scratch_.path() / "snapshot.vhd";
  WriteEmptyChild(parent, child);

  const auto found = Find(child.string());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().image->container, "VHD differencing");
  EXPECT_EQ(Analyse(found->front()), AnalyseFolder("win98", "WINDOWS"));

  fs::remove(parent);
  const auto orphan = Find(child.string());
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().Message(),
            child.string() + ": differencing VHD: parent disk.vhd not found beside it");
}

// A name inside an image that gives no file is no file without version information: as for a
// host file that cannot be read, one line naming it and why, no record, exit status 2.
TEST_F(DiskImages, VerinfoSaysWhyANameInsideAnImageGivesNoFile) {
  const fs::path raw = scratch_.path() / "disk.img";
  ASSERT_EQ(testing::WriteDisk(raw, Table::kMbr, {{FileSystem::kFat32, {kDemoDir / "win98"}}}), "");
  fs::path vhd;
  ASSERT_EQ(testing::Convert(raw, Container::kVhdDynamic, vhd), "");
  // A differencing disk in a folder without its parent.
  fs::create_directories(scratch_.path() / "away");
  const fs::path moved = scratch_.path() / "away" / "snapshot.vhd";
  WriteEmptyChild(vhd, moved);
  const fs::path notes = scratch_.path() / "notes.img";
  std::ofstream(notes) << std::string(4096, 'x');
  const std::string disk = vhd.string();
  struct Case {
    std::string name;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {disk + "@1:\\NOPE.DLL", "no such file inside the image"},
      {disk + "@1:\\WINDOWS\\NOPE\\WINSOCK.DLL", "no such file inside the image"},
      {disk + "@1:\\WINDOWS\\SYSTEM", "is a folder"},
      {disk + "@1:\\WINDOWS\\SYSTEM\\..\\SYSTEM\\WINSOCK.DLL", "has no . or .. in it"},
      {disk + "@3:\\X.DLL", "no partition 3"},
      {notes.string() + ":\\X.DLL", "not a disk image"},
      {moved.string() + ":\\WINDOWS\\SYSTEM\\WINSOCK.DLL", "parent disk.vhd not found beside it"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool("tamsel-verinfo", testing::Quoted(c.name));
    EXPECT_EQ(run.status, 2) << c.name << "\n" << run.out;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err.rfind("tamsel-verinfo: " + c.name + ": ", 0), 0u) << run.err;
    EXPECT_THAT(run.err, ::testing::HasSubstr(c.reason)) << c.name;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// TSK follows an MBR's extended chain with a guard against revisits: a chain that points back
// at itself still gives its one logical partition, once.
TEST_F(DiskImages, ExtendedChainPointingAtItselfGivesItsPartitionOnce) {
  const fs::path image = scratch_.path() / "disk.img";
  ASSERT_EQ(
      testing::WriteDisk(image, Table::kLogical, {{FileSystem::kFat16, {kDemoDir / "win98"}}}), "");
  // The first EBR's link entry: type 5, starting where that EBR itself is.
  Patch(image, kPartition + 446 + 16 + 4, {0x05});
  Patch(image, kPartition + 446 + 16 + 8, {0, 0, 0, 0, 0x00, 0x08, 0, 0});
  const auto start = std::chrono::steady_clock::now();
  const auto found = Find(image.string());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().name, image.string() + "@5:\\WINDOWS");
}

// --- disks of several files ---------------------------------------------------------------------

// A VirtualBox snapshot of `parent` (a VDI from qemu-img): a differencing VDI holding the blocks
// where `full` differs from `blank` (the raw disks the parent and the snapshot stand for), the
// others left to the parent, which it names by the UUID the parent gives itself. qemu-img cannot
// write this kind; the layout is VirtualBox's header (1.1).
std::string WriteVdiSnapshot(const fs::path& parent, const fs::path& blank, const fs::path& full,
                             const fs::path& child) {
  const std::vector<std::uint8_t> base = Slurp(parent);
  const std::vector<std::uint8_t> before = Slurp(blank);
  const std::vector<std::uint8_t> after = Slurp(full);
  const std::uint32_t map_at = Le(base, 0x154, 4);
  const std::uint32_t data_at = Le(base, 0x158, 4);
  const std::uint32_t block = Le(base, 0x178, 4);
  const std::uint32_t blocks = Le(base, 0x180, 4);
  std::vector<std::uint8_t> out(base.begin(), base.begin() + data_at);
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  put(0x4C, 4);                                                // differencing
  std::copy_n(base.begin() + 0x188, 16, out.begin() + 0x1A8);  // its parent: the base's own UUID
  std::copy_n(base.begin() + 0x198, 16, out.begin() + 0x1B8);
  for (std::size_t i = 0; i < 16; ++i) {
    out[0x188 + i] = static_cast<std::uint8_t>(0xA0 + i);  // its own UUID
  }
  std::uint32_t allocated = 0;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    const std::size_t at = std::size_t{b} * block;
    const auto from = static_cast<std::ptrdiff_t>(at);
    const bool changed =
        at < after.size() &&
        !std::equal(after.begin() + from, after.begin() + from + block, before.begin() + from);
    put(map_at + 4 * b, changed ? allocated : 0xFFFFFFFFu);
    if (changed) {
      out.insert(out.end(), after.begin() + from, after.begin() + from + block);
      ++allocated;
    }
  }
  put(0x184, allocated);
  std::ofstream file(child, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return file ? "" : "cannot write " + child.string();
}

struct ChainCase {
  const char* name;
  // Writes the child over a parent that holds `blank` (the same disk without the installation)
  // so that only a read through both gives `full`'s installation; sets the child and the
  // parent to remove.
  std::function<std::string(const fs::path& blank, const fs::path& full, fs::path& child,
                            fs::path& parent)>
      make;
  const char* container;
  const char* missing;  // what the child says without its parent
};

class DifferencingImages : public DiskImages, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(DifferencingImages, ReadThroughTheirParentAndNameItWhenMissing) {
  const ChainCase& c = GetParam();
  const fs::path blank = scratch_.path() / "blank.img";
  const fs::path full = scratch_.path() / "full.img";
  ASSERT_EQ(testing::WriteDisk(blank, Table::kMbr, {{FileSystem::kFat32, {}}}), "");
  ASSERT_EQ(testing::WriteDisk(full, Table::kMbr, {{FileSystem::kFat32, {kDemoDir / "win98"}}}),
            "");
  fs::path child;
  fs::path parent;
  ASSERT_EQ(c.make(blank, full, child, parent), "");

  const auto found = Find(child.string());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().image->container, c.container);
  EXPECT_EQ(Analyse(found->front()), AnalyseFolder("win98", "WINDOWS"));
  // The parent alone holds no installation: the child's own blocks were read.
  EXPECT_FALSE(Find(parent.string()));

  fs::remove(parent);
  const auto orphan = Find(child.string());
  ASSERT_FALSE(orphan);
  EXPECT_THAT(orphan.error().Message(), ::testing::HasSubstr(c.missing));
  EXPECT_THAT(orphan.error().Message(), ::testing::Not(::testing::HasSubstr("lib")));
}

INSTANTIATE_TEST_SUITE_P(
    Chains, DifferencingImages,
    ::testing::Values(
        ChainCase{"vmdk_over_vmdk",
                  [](const fs::path& blank, const fs::path&, fs::path& child, fs::path& parent) {
                    parent = blank.parent_path() / "base.vmdk";
                    child = blank.parent_path() / "delta.vmdk";
                    return testing::Sh("cd " + testing::Quoted(blank.parent_path()) +
                                       " && qemu-img convert -f raw -O vmdk blank.img base.vmdk" +
                                       " && qemu-img convert -f raw -O vmdk -B base.vmdk -F vmdk" +
                                       " full.img delta.vmdk");
                  },
                  "VMDK", "differencing VMDK: parent base.vmdk not found"},
        ChainCase{"qcow2_over_raw",
                  [](const fs::path& blank, const fs::path&, fs::path& child, fs::path& parent) {
                    parent = blank;
                    child = blank.parent_path() / "over.qcow2";
                    return testing::Sh("cd " + testing::Quoted(blank.parent_path()) +
                                       " && qemu-img convert -f raw -O qcow2 -B blank.img -F raw" +
                                       " full.img over.qcow2");
                  },
                  "qcow2", "backing file blank.img not found"},
        ChainCase{"compressed_qcow2_over_raw",
                  [](const fs::path& blank, const fs::path&, fs::path& child, fs::path& parent) {
                    parent = blank;
                    child = blank.parent_path() / "over.qcow2";
                    return testing::Sh("cd " + testing::Quoted(blank.parent_path()) +
                                       " && qemu-img convert -c -f raw -O qcow2 -B blank.img" +
                                       " -F raw full.img over.qcow2");
                  },
                  "qcow2", "backing file blank.img not found"},
        ChainCase{
            "vdi_snapshot_below_its_machine",
            [](const fs::path& blank, const fs::path& full, fs::path& child, fs::path& parent) {
              parent = blank.parent_path() / "Machine.vdi";
              fs::create_directory(blank.parent_path() / "Snapshots");
              child =
                  blank.parent_path() / "Snapshots" / "{a3a2a1a0-a5a4-a7a6-a8a9-aaabacadaeaf}.vdi";
              const std::string failure =
                  testing::Sh("qemu-img convert -f raw -O vdi " + testing::Quoted(blank) + " " +
                              testing::Quoted(parent));
              return failure.empty() ? WriteVdiSnapshot(parent, blank, full, child) : failure;
            },
            "VDI differencing", "not found in its folder or the one above"}),
    [](const auto& test) { return std::string(test.param.name); });

struct SecondaryCase {
  const char* name;
  Container container;
  // Puts `odd` (a FIFO, a folder or a device) where the image's second file is looked for.
  std::function<std::string(const fs::path& image, const fs::path& odd)> place;
};

class SecondaryFile : public DiskImages, public ::testing::WithParamInterface<SecondaryCase> {};

// Every file of an image is opened by the host file's rule, not by the libraries' plain open: a
// FIFO there would block for good, and a device or folder be read as a disk.
TEST_P(SecondaryFile, ThatIsNoRegularFileIsRefusedAtOnce) {
  const SecondaryCase& c = GetParam();
  for (const char* odd : {"fifo", "folder", "/dev/zero"}) {
    ScratchDir scratch;
    const fs::path raw = scratch.path() / "disk.img";
    ASSERT_EQ(testing::WriteDisk(raw, Table::kMbr, {{FileSystem::kFat16, {kDemoDir / "win95"}}}),
              "");
    fs::path image;
    ASSERT_EQ(testing::Convert(raw, c.container, image), "");
    const fs::path special = odd[0] == '/' ? fs::path(odd) : scratch.path() / odd;
    if (std::string(odd) == "fifo") {
      ASSERT_EQ(mkfifo(special.c_str(), 0600), 0);
    } else if (std::string(odd) == "folder") {
      fs::create_directory(special);
    }
    ASSERT_EQ(c.place(image, special), "");

    const auto start = std::chrono::steady_clock::now();
    const auto found = Find(image.string());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_FALSE(found) << odd << ": read " << found->front().name;
    // A device outside the image's folder the image reader's confinement refuses before that
    // rule sees it.
    const auto refused = odd[0] == '/' ? ::testing::HasSubstr("permission denied")
                                       : ::testing::HasSubstr("is a directory");
    EXPECT_THAT(found.error().Message(),
                ::testing::AnyOf(::testing::HasSubstr("is no regular file or block device"),
                                 ::testing::HasSubstr("is a directory"), refused))
        << odd;
  }
}

// Replaces `file` by a symlink to `odd`, where the image looks for it by name.
std::string Replace(const fs::path& file, const fs::path& odd) {
  std::error_code error;
  fs::remove(file, error);
  fs::create_symlink(odd, file, error);
  return error ? error.message() : "";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SecondaryFile,
    ::testing::Values(SecondaryCase{"qcow2_backing_file", Container::kQcow2Overlay,
                                    [](const fs::path& image, const fs::path& odd) {
                                      return Replace(image.parent_path() / "disk.base.qcow2", odd);
                                    }},
                      SecondaryCase{"vmdk_extent", Container::kVmdkFlat,
                                    [](const fs::path& image, const fs::path& odd) {
                                      return Replace(image.parent_path() / "disk.flat-flat.vmdk",
                                                     odd);
                                    }},
                      SecondaryCase{"e01_segment", Container::kE01Segments,
                                    [](const fs::path& image, const fs::path& odd) {
                                      return Replace(image.parent_path() / "disk.E02", odd);
                                    }},
                      SecondaryCase{"split_raw_part", Container::kSplitRaw,
                                    [](const fs::path& image, const fs::path& odd) {
                                      return Replace(image.parent_path() / "disk.split.002", odd);
                                    }},
                      SecondaryCase{
                          "vmdk_parent", Container::kVmdkSparse,
                          [](const fs::path& image, const fs::path& odd) {
                            const fs::path base = image.parent_path() / "base.vmdk";
                            fs::rename(image, base);
                            const std::string made = testing::Sh(
                                "cd " + testing::Quoted(image.parent_path()) +
                                " && qemu-img create -q -f vmdk -b base.vmdk -F vmdk disk.vmdk");
                            return made.empty() ? Replace(base, odd) : made;
                          }}),
    [](const auto& test) { return std::string(test.param.name); });

// What tamsel-report prints for `image` with each worker's address space held to `mib` (not
// under AddressSanitizer, whose shadow memory no such limit leaves room for).
std::string ReportUnderLimit(const fs::path& image, int mib) {
  const fs::path tool = fs::path(TAMSEL_BUILD_DIR) / "tools" / "tamsel-report";
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;
  (void)mib;
#else
  const std::string limit = " --memory-limit " + std::to_string(mib);
#endif
  FILE* pipe = popen(
      (tool.string() + " --json" + limit + " " + testing::Quoted(image) + " 2>&1").c_str(), "r");
  std::string output;
  std::array<char, 512> chunk{};
  while (pipe != nullptr && std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
    output += chunk.data();
  }
  if (pipe != nullptr) {
    pclose(pipe);
  }
  return output;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A chain that loops is told by the files' identity before a table of theirs is read: a VHD
// naming itself with a 64 MiB block table, or two qcow2 images backing each other, fail at once
// within a small address space, and say so once.
TEST_F(DiskImages, ParentChainLoopIsToldOnceBeforeItsTablesAreRead) {
  const fs::path raw = scratch_.path() / "disk.img";
  ASSERT_EQ(testing::WriteDisk(raw, Table::kMbr, {{FileSystem::kFat16, {kDemoDir / "win95"}}}), "");
  fs::path vhd;
  ASSERT_EQ(testing::Convert(raw, Container::kVhdDynamic, vhd), "");
  const fs::path self = scratch_.path() / "self.vhd";
  WriteEmptyChild(vhd, self, "self.vhd", std::uint64_t{1} << 24);
  ASSERT_EQ(testing::Sh("cd " + testing::Quoted(scratch_.path()) +
                        " && qemu-img create -q -f qcow2 -u -b b.qcow2 -F qcow2 a.qcow2 127G" +
                        " && qemu-img create -q -f qcow2 -u -b a.qcow2 -F qcow2 b.qcow2 127G"),
            "");
  for (const auto& [image, named] :
       {std::pair{self, "self.vhd"}, {scratch_.path() / "a.qcow2", "a.qcow2"}}) {
    const std::string output = ReportUnderLimit(image, 96);
    EXPECT_THAT(output, ::testing::HasSubstr(std::string(named) + " is a file of the chain "
                                                                  "already (the chain loops)"));
    EXPECT_EQ(Count(output, named), 2u) << output;  // the input, and the loop once
    EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("memory")));
  }
}

// A boot sector may count sectors past its last whole cluster; an image cut there lacks only
// sectors no read needs, and is read (as mtools and fsck.fat read it). Cut inside the clusters,
// it stays an error ("truncated_superfloppy").
TEST_F(DiskImages, FatASectorShortOfItsBootSectorIsRead) {
  const fs::path image = scratch_.path() / "floppy.img";
  ASSERT_EQ(testing::WriteDisk(image, Table::kNone, {{FileSystem::kFat16, {kDemoDir / "win95"}}}),
            "");
  const std::vector<std::uint8_t> boot = Slurp(image);
  const std::uint64_t total = Le(boot, 0x13, 2) != 0 ? Le(boot, 0x13, 2) : Le(boot, 0x20, 4);
  const std::uint64_t first =
      Le(boot, 0x0E, 2) + boot[0x10] * Le(boot, 0x16, 2) + (Le(boot, 0x11, 2) * 32 + 511) / 512;
  const std::uint64_t cluster_end = first + (total - first) / boot[0x0D] * boot[0x0D];
  ASSERT_EQ(fs::file_size(image), total * 512);
  // One sector claimed past the file: past the clusters already, or made so.
  if (cluster_end == total) {
    const std::uint64_t claimed = total + 1;
    if (Le(boot, 0x13, 2) != 0 && claimed < 65536) {
      Patch(image, 0x13,
            {static_cast<std::uint8_t>(claimed), static_cast<std::uint8_t>(claimed >> 8)});
    } else {
      Patch(image, 0x20,
            {static_cast<std::uint8_t>(claimed), static_cast<std::uint8_t>(claimed >> 8),
             static_cast<std::uint8_t>(claimed >> 16), 0});
    }
  } else {
    fs::resize_file(image, (total - 1) * 512);
  }
  const auto found = Find(image.string());
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(Analyse(found->front()), AnalyseFolder("win95", "WINDOWS"));
}

// What a reader confined to an image's files must be allowed: every file the conversion wrote,
// and nothing else.
TEST_F(DiskImages, FilesOfImageAreEveryFileItIsMadeOf) {
  for (const Container container :
       {Container::kE01Segments, Container::kSplitRaw, Container::kVmdkSplit, Container::kVmdkFlat,
        Container::kQcow2Overlay, Container::kVhdxDynamic}) {
    ScratchDir scratch;
    const fs::path raw = scratch.path() / "disk.img";
    ASSERT_EQ(testing::WriteDisk(raw, Table::kMbr, {{FileSystem::kFat16, {kDemoDir / "win95"}}}),
              "");
    fs::path image;
    ASSERT_EQ(testing::Convert(raw, container, image), "");
    fs::remove(raw);
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
      written.insert(entry.path().string());
    }
    const auto files = disk::FilesOfImage(image.string());
    ASSERT_TRUE(files) << files.error();
    ASSERT_FALSE(files->empty());
    EXPECT_EQ(files->front(), image.string());
    EXPECT_EQ(std::set<std::string>(files->begin(), files->end()), written) << image;
  }
}

// Hyper-V's differencing VHDX reads through its parent, found where its locator's relative path
// leads, else beside it by the file name of any of its paths; a parent found nowhere is named.
TEST_F(DiskImages, DifferencingVhdxReadsThroughTheParentItsLocatorNames) {
  const struct {
    const char* name;
    const char* parent;  // where the parent lies, from the scratch folder; the child is vm/
    testing::VhdxLocatorPaths paths;
    const char* missing;  // the error once the parent is gone
  } cases[] = {
      {"as Hyper-V writes it, beside",
       "vm/base.vhdx",
       {{"relative_path", ".\\base.vhdx"}, {"absolute_win32_path", "C:\\VMs\\base.vhdx"}},
       "parent base.vhdx not found beside it"},
      {"relative path into a folder below",
       "vm/parents/base.vhdx",
       {{"relative_path", "parents\\base.vhdx"},
        {"absolute_win32_path", "D:\\Hyper-V\\parents\\base.vhdx"}},
       "parent parents/base.vhdx not found"},
      {"relative path elsewhere, the parent copied beside",
       "vm/base.vhdx",
       {{"relative_path", "..\\..\\old\\base.vhdx"}},
       "parent ../../old/base.vhdx not found"},
      {"another machine's absolute path only",
       "vm/base.vhdx",
       {{"absolute_win32_path", "\\\\?\\d:\\path2\\sub3\\base.vhdx"}},
       "parent base.vhdx not found beside it"},
      {"volume path only",
       "vm/base.vhdx",
       {{"volume_path", "\\\\?\\Volume{26A21BDA-A627-11D7-9931-806E6F6E6963}\\base.vhdx"}},
       "parent base.vhdx not found beside it"},
  };
  const fs::path raw = scratch_.path() / "disk.img";
  ASSERT_EQ(testing::WriteDisk(raw, Table::kMbr, {{FileSystem::kFat32, {kDemoDir / "win98"}}}), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path parent = scratch.path() / c.parent;
    const fs::path child = scratch.path() / "vm" / "child.vhdx";
    fs::create_directories(parent.parent_path());
    fs::create_directories(child.parent_path());
    ASSERT_EQ(testing::Sh("qemu-img convert -f raw -O vhdx " + testing::Quoted(raw) + " " +
                          testing::Quoted(parent)),
              "");
    ASSERT_EQ(testing::WriteVhdxChild(parent, child, fs::file_size(raw), c.paths), "");

    const auto found = Find(child.string());
    ASSERT_TRUE(found) << found.error().Message();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().image->container, "VHDX differencing");
    EXPECT_EQ(Analyse(found->front()), AnalyseFolder("win98", "WINDOWS"));

    fs::remove(parent);
    const auto orphan = Find(child.string());
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().Message(), child.string() + ": differencing VHDX: " + c.missing);
  }
}

// The relative path comes first: a disk of the parent's name beside the child is not taken for
// the parent the relative path leads to. (Below the child's folder, which the confined reader
// may read; a sibling folder it may not.)
TEST_F(DiskImages, DifferencingVhdxTakesItsRelativePathBeforeAFileOfTheNameBesideIt) {
  const fs::path win98 = scratch_.path() / "win98.img";
  const fs::path nt4 = scratch_.path() / "nt4.img";
  ASSERT_EQ(testing::WriteDisk(win98, Table::kMbr, {{FileSystem::kFat32, {kDemoDir / "win98"}}}),
            "");
  ASSERT_EQ(testing::WriteDisk(nt4, Table::kMbr, {{FileSystem::kFat32, {kDemoDir / "nt4"}}}), "");
  const fs::path parent = scratch_.path() / "vm" / "parents" / "base.vhdx";
  const fs::path decoy = scratch_.path() / "vm" / "base.vhdx";
  const fs::path child = scratch_.path() / "vm" / "child.vhdx";
  fs::create_directories(parent.parent_path());
  fs::create_directories(child.parent_path());
  ASSERT_EQ(testing::Sh("qemu-img convert -f raw -O vhdx " + testing::Quoted(win98) + " " +
                        testing::Quoted(parent) + " && qemu-img convert -f raw -O vhdx " +
                        testing::Quoted(nt4) + " " + testing::Quoted(decoy)),
            "");
  ASSERT_EQ(testing::WriteVhdxChild(parent, child, fs::file_size(win98),
                                    {{"relative_path", "parents\\base.vhdx"}}),
            "");
  const auto found = Find(child.string());
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(Analyse(found->front()), AnalyseFolder("win98", "WINDOWS"));
}

// A monolithic VMDK holds its descriptor and its grains in one file: renamed (labs rename images
// to accession numbers) or linked, it still reads its own data, never that of a file of its old
// name lying beside it.
TEST_F(DiskImages, RenamedMonolithicVmdkReadsItsOwnDataNotTheFileOfItsOldName) {
  for (const Container container : {Container::kVmdkSparse, Container::kVmdkStream}) {
    ScratchDir scratch;
    const auto vmdk_of = [&](const char* demo, const char* stem, fs::path& image) {
      const fs::path raw = scratch.path() / (std::string(stem) + ".img");
      ASSERT_EQ(testing::WriteDisk(raw, Table::kMbr, {{FileSystem::kFat32, {kDemoDir / demo}}}),
                "");
      ASSERT_EQ(testing::Convert(raw, container, image), "");
    };
    fs::path win98;
    vmdk_of("win98", "disk", win98);
    const fs::path renamed = scratch.path() / "ACC-0001.vmdk";
    fs::rename(win98, renamed);
    fs::path nt4;
    vmdk_of("nt4", "disk", nt4);  // a disk of the old name, beside it
    ASSERT_EQ(nt4.filename(), win98.filename());

    const auto found = Find(renamed.string());
    ASSERT_TRUE(found) << found.error().Message();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().windows_path, "C:\\WINDOWS");
    EXPECT_EQ(Analyse(found->front()), AnalyseFolder("win98", "WINDOWS"));

    fs::remove(nt4);
    fs::create_hard_link(renamed, scratch.path() / "linked.vmdk");
    const auto linked = Find((scratch.path() / "linked.vmdk").string());
    ASSERT_TRUE(linked) << linked.error().Message();
    EXPECT_EQ(linked->front().windows_path, "C:\\WINDOWS");
  }
}

}  // namespace
}  // namespace tamsel
