// Installations inside disk images, end to end through the image module: the same trees as the
// demo folders, written into every container, partitioning and file system we read, must give
// exactly what the folders give.
#include "platform/win32/storage/image_installations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "analysis/analysis_session.h"
#include "platform/win32/storage/installation_name.h"
#include "support/disk/disk_images.h"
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
                   "WINDOWS", "E01", "FAT32", 1}),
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

}  // namespace
}  // namespace tamsel
