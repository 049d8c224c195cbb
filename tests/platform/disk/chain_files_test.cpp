// The files a confined reader is opened to for an image's chain: each file of it wherever the
// image and its parents name it, the same files the module itself opens, and no more.
#include "platform/win32/storage/chain_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "platform/disk/open_image.h"
#include "platform/win32/storage/container_formats.h"
#include "support/disk/disk_images.h"
#include "support/disk/vhdx_child.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::Quoted;
using testing::ScratchDir;
using testing::Sh;

constexpr const char* kSize = " 8M";

// A qcow2 `child` over `backing`, named as given, made from the child's folder so that qemu-img
// resolves the name as the reader does; -u: the backing file is not opened.
std::string Qcow2Over(const std::string& child, const std::string& backing) {
  const fs::path path(child);
  return "mkdir -p " + Quoted(path.parent_path()) + " && (cd " + Quoted(path.parent_path()) +
         " && qemu-img create -q -f qcow2 -u -b " + Quoted(backing) + " -F qcow2 " +
         Quoted(path.filename()) + kSize + ")";
}

std::string Qcow2(const std::string& path) {
  return "mkdir -p " + Quoted(fs::path(path).parent_path()) + " && qemu-img create -q -f qcow2 " +
         Quoted(path) + kSize;
}

struct ChainCase {
  const char* name;
  // Run in the scratch folder; `root` stands for its path.
  std::string (*make)(const fs::path& root);
  const char* image;
  std::vector<std::string> files;  // from the scratch folder, in the order of the chain
  bool module_opens;               // the chain is whole: the module opens exactly these files
};

class ChainFiles : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainFiles, AreEveryFileOfTheChainTheModuleOpens) {
  ScratchDir scratch;
  const fs::path root = fs::canonical(scratch.path());
  ASSERT_EQ(Sh("cd " + Quoted(root) + " && " + GetParam().make(root)), "");
  const std::string image = (root / GetParam().image).string();
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> files = win32::ChainFiles(image);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::vector<std::string> expected;
  for (const std::string& file : GetParam().files) {
    expected.push_back((root / file).string());
  }
  EXPECT_EQ(files, expected);
  if (GetParam().module_opens) {
    const auto opened = disk::FilesOfImage(image);
    ASSERT_TRUE(opened) << opened.error();
    std::set<std::string> resolved;
    for (const std::string& file : *opened) {
      resolved.insert(fs::canonical(file).string());
    }
    EXPECT_EQ(resolved, std::set<std::string>(files.begin(), files.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Image, ChainFiles,
    ::testing::Values(
        ChainCase{"qcow2_backing_beside",
                  [](const fs::path&) {
                    return Qcow2("vm/base.qcow2") + " && " +
                           Qcow2Over("vm/child.qcow2", "base.qcow2");
                  },
                  "vm/child.qcow2",
                  {"vm/child.qcow2", "vm/base.qcow2"},
                  true},
        ChainCase{"qcow2_backing_in_a_sibling_folder_by_dotdot",
                  [](const fs::path&) {
                    return Qcow2("base/base.qcow2") + " && " +
                           Qcow2Over("child/child.qcow2", "../base/base.qcow2");
                  },
                  "child/child.qcow2",
                  {"child/child.qcow2", "base/base.qcow2"},
                  true},
        ChainCase{"qcow2_backing_by_an_absolute_path",
                  [](const fs::path& root) {
                    return Qcow2("elsewhere/base.qcow2") + " && " +
                           Qcow2Over("child/child.qcow2", (root / "elsewhere/base.qcow2").string());
                  },
                  "child/child.qcow2",
                  {"child/child.qcow2", "elsewhere/base.qcow2"},
                  true},
        ChainCase{"qcow2_chain_across_three_folders",
                  [](const fs::path&) {
                    return Qcow2("c/base.qcow2") + " && " +
                           Qcow2Over("b/mid.qcow2", "../c/base.qcow2") + " && " +
                           Qcow2Over("a/top.qcow2", "../b/mid.qcow2");
                  },
                  "a/top.qcow2",
                  {"a/top.qcow2", "b/mid.qcow2", "c/base.qcow2"},
                  true},
        // A relative name is relative to the folder of the link, as the image is named there.
        ChainCase{"qcow2_named_by_a_link_finds_its_backing_beside_the_link",
                  [](const fs::path&) {
                    return Qcow2("links/base/base.qcow2") + " && " +
                           Qcow2Over("real/child.qcow2", "../base/base.qcow2") +
                           " && mkdir links/deep && ln -s ../../real/child.qcow2 "
                           "links/deep/child.qcow2";
                  },
                  "links/deep/child.qcow2",
                  {"real/child.qcow2", "links/base/base.qcow2"},
                  true},
        ChainCase{"vmdk_parent_in_another_folder",
                  [](const fs::path&) {
                    return std::string(
                        "mkdir -p machine/delta && qemu-img create -q -f vmdk -o "
                        "subformat=twoGbMaxExtentSparse machine/pc.vmdk 8M && cd machine/delta "
                        "&& qemu-img create -q -f vmdk -u -b ../pc.vmdk -F vmdk pc-000001.vmdk 8M");
                  },
                  "machine/delta/pc-000001.vmdk",
                  {"machine/delta/pc-000001.vmdk", "machine/pc.vmdk", "machine/pc-s001.vmdk"},
                  true},
        ChainCase{"vmdk_extent_in_another_folder",
                  [](const fs::path&) {
                    return std::string(
                        "mkdir disk data && qemu-img create -q -f vmdk -o subformat=monolithicFlat "
                        "disk/d.vmdk 8M && mv disk/d-flat.vmdk data/ && sed -i "
                        "'s#\"d-flat.vmdk\"#\"../data/d-flat.vmdk\"#' disk/d.vmdk");
                  },
                  "disk/d.vmdk",
                  {"disk/d.vmdk", "data/d-flat.vmdk"},
                  true},
        ChainCase{"vhdx_parent_elsewhere_by_its_relative_path",
                  [](const fs::path& root) {
                    const fs::path base = root / "vm-base" / "base.vhdx";
                    const fs::path child = root / "vm" / "child.vhdx";
                    fs::create_directories(base.parent_path());
                    fs::create_directories(child.parent_path());
                    const std::string made =
                        Sh("qemu-img create -q -f vhdx " + Quoted(base) + kSize);
                    const std::string failed =
                        made.empty() ? testing::WriteVhdxChild(
                                           base, child, 8 << 20,
                                           {{"relative_path", "..\\vm-base\\base.vhdx"},
                                            {"absolute_win32_path", "D:\\vm-base\\base.vhdx"}})
                                     : made;
                    return failed.empty() ? std::string("true") : "echo '" + failed + "'; false";
                  },
                  "vm/child.vhdx",
                  {"vm/child.vhdx", "vm-base/base.vhdx"},
                  true},
        // Two disks naming each other: each file once, and an end.
        ChainCase{"loop_of_backing_files_across_folders",
                  [](const fs::path&) {
                    return Qcow2("a/a.qcow2") + " && " + Qcow2Over("b/b.qcow2", "../a/a.qcow2") +
                           " && (cd a && qemu-img rebase -q -u -b ../b/b.qcow2 -F qcow2 a.qcow2)";
                  },
                  "b/b.qcow2",
                  {"b/b.qcow2", "a/a.qcow2"},
                  false},
        // Ten links, each in a folder of its own: followed only as deep as the module goes.
        ChainCase{"chain_deeper_than_the_module_follows",
                  [](const fs::path&) {
                    std::string make = Qcow2("f10/d.qcow2");
                    for (int n = 9; n >= 0; --n) {
                      make += " && " + Qcow2Over("f" + std::to_string(n) + "/d.qcow2",
                                                 "../f" + std::to_string(n + 1) + "/d.qcow2");
                    }
                    return make;
                  },
                  "f0/d.qcow2",
                  {"f0/d.qcow2", "f1/d.qcow2", "f2/d.qcow2", "f3/d.qcow2", "f4/d.qcow2",
                   "f5/d.qcow2", "f6/d.qcow2", "f7/d.qcow2", "f8/d.qcow2"},
                  false},
        // Looked at before it is opened: a FIFO would hang the open, and is no file of a disk.
        ChainCase{"backing_file_that_is_a_fifo",
                  [](const fs::path&) {
                    return "mkdir fifo && mkfifo fifo/base && " +
                           Qcow2Over("child/child.qcow2", "../fifo/base");
                  },
                  "child/child.qcow2",
                  {"child/child.qcow2"},
                  false},
        // The module reads a qcow2 over a raw backing file, and nothing the raw file holds.
        ChainCase{"raw_backing_file_is_a_leaf",
                  [](const fs::path&) {
                    return std::string(
                               "mkdir raw && truncate -s 8M raw/base.img && mkdir child && cd "
                               "child && qemu-img create -q -f qcow2 -b ../raw/base.img -F raw "
                               "child.qcow2") +
                           kSize;
                  },
                  "child/child.qcow2",
                  {"child/child.qcow2", "raw/base.img"},
                  true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tamsel
