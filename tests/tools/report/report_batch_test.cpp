// tamsel-report's batch end to end: the built tool on many names at once, with its workers'
// test hooks (delays, crashes, memory hogs) from the hooks build where a test needs them.
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "report/writers.h"
#include "support/disk/disk_images.h"
#include "support/disk/vhdx_child.h"
#include "support/install_tree.h"
#include "support/tool_run.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
namespace report = tamsel::report;
using tamsel::testing::InstallTree;
using tamsel::testing::ToolOutcome;
using tamsel::testing::ToolRun;

const fs::path kTool = fs::path(TAMSEL_BUILD_DIR) / "tools" / "tamsel-report";
const fs::path kHooks = fs::path(TAMSEL_BUILD_DIR) / "tools" / "tamsel-report-hooks";
const fs::path kDemo = fs::path(TAMSEL_BUILD_DIR) / "demo";
// The Windows 98 demo on FAT32 behind an MBR, as a dynamic VHD; absent from a build without
// the tools that write it.
const fs::path kDemoImage = kDemo / "win98.vhd";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif

ToolOutcome RunReport(const fs::path& tool, std::vector<std::string> args, std::string input = "") {
  return tamsel::testing::RunTool({tool, std::move(args), {}, std::move(input), {}, {}});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Each line parsed as JSON: a line that is not valid (UTF-8) JSON fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> records;
  for (const std::string& line : Lines(text)) {
    records.push_back(nlohmann::json::parse(line));
  }
  return records;
}

std::string Demo(const char* name) {
  return (kDemo / name / (std::string(name) == "nt4" ? "WINNT" : "WINDOWS")).string();
}

// execv's argument vector over `text`, which must outlive it.
std::vector<char*> ArgvOf(std::vector<std::string>& text) {
  std::vector<char*> argv;
  for (std::string& a : text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  return argv;
}

class ReportBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kTool) && fs::exists(kHooks)) << "build tamsel-report first";
    ASSERT_TRUE(fs::exists(kDemo / "win95")) << "build the demo installations first";
    std::string templ = (fs::temp_directory_path() / "tamsel-batch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    scratch_ = templ;
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // A copy of a demo installation's Windows directory under `name` below the scratch folder.
  std::string CopyDemo(const char* demo, const std::string& name) {
    const fs::path target = scratch_ / name;
    fs::create_directories(target.parent_path());
    fs::copy(Demo(demo), target, fs::copy_options::recursive);
    return target.string();
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = scratch_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path scratch_;
};

TEST_F(ReportBatchTest, OrderIsKeptWithEightWorkersUnderShuffledDelays) {
  const char* demos[] = {"win95", "win95-ws2", "win98", "nt4"};
  std::vector<std::string> names;
  for (int i = 0; i < 32; ++i) {
    if (i % 5 == 4) {
      names.push_back("/nonexistent/" + std::to_string(i));
    } else if (i % 7 == 3 && fs::exists(kDemoImage)) {
      names.push_back(kDemoImage.string());
    } else {
      names.push_back(Demo(demos[i % 4]));
    }
  }
  // Later names finish first: the delays fall as the names go on, then shuffled among eight.
  std::vector<int> delays(names.size());
  for (std::size_t i = 0; i < delays.size(); ++i) {
    delays[i] = static_cast<int>(5 * (delays.size() - i));
  }
  std::mt19937 shuffle(12);
  std::shuffle(delays.begin(), delays.end(), shuffle);
  std::string hooks;
  for (const int d : delays) {
    hooks += (hooks.empty() ? "" : ",") + ("delay:" + std::to_string(d));
  }
  for (const char* format : {"--json", "--csv"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> one = {format, "-j", "1"}, eight = {format, "-j", "8"};
    one.insert(one.end(), names.begin(), names.end());
    eight.insert(eight.end(), {"--test-hooks", hooks});
    eight.insert(eight.end(), names.begin(), names.end());
    const ToolOutcome serial = RunReport(kTool, one);
    const ToolOutcome parallel = RunReport(kHooks, eight);
    EXPECT_EQ(serial.exit_code, 1);
    EXPECT_EQ(parallel.exit_code, 1);
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, "");
  }
}

TEST_F(ReportBatchTest, EachFailureIsThatInputsRecordAndTheBatchGoesOn) {
  const std::string good = Demo("win98");
  const std::string empty = (scratch_ / "empty").string();
  fs::create_directories(empty);
  // Damaged containers: named by what they are, whatever the file is called.
  const std::string vhd = Write("a.img", "conectix" + std::string(600, '\0'));
  const std::string qcow = Write("b", "QFI\xFB" + std::string(100, '\0'));
  const std::string notes = Write("notes.txt", "not a disk\n");
  struct Case {
    const char* name;
    std::string input;
    std::string hook;
    std::string error;  // the start of the error record's text
  };
  std::vector<Case> cases = {
      {"missing file", "/nonexistent/disk.vhd", "", "no such file or directory"},
      {"a folder with no installation", empty, "", "holds no Windows installation"},
      {"a damaged VHD", vhd, "", "damaged VHD"},
      {"a damaged qcow2", qcow, "", ""},
      {"a file that is no image", notes, "", ""},
      // A slow image: the hook holds the worker before it reads the image.
      {"a worker over its time limit", fs::exists(kDemoImage) ? kDemoImage.string() : good,
       "delay:3000", "the analysis took longer than the time limit of 0.5 s"},
      {"a worker that crashes", good, "crash", "the analysis crashed (signal 6, Aborted)"},
  };
  if (kAddressLimitWorks) {
    cases.push_back(
        {"a worker over its memory limit", good, "hog", "memory limit of 64 MiB exceeded"});
  }
  std::vector<std::string> args = {"--json", "-j", "2", "--timeout", "0.5", "--memory-limit", "64"};
  std::string hooks;
  std::vector<std::string> names;
  for (const Case& c : cases) {
    // Each failing input is followed by a good one, which a fresh worker must analyse.
    names.insert(names.end(), {c.input, good});
    hooks += c.hook + ",,";
  }
  args.insert(args.end(), {"--test-hooks", hooks});
  args.insert(args.end(), names.begin(), names.end());
  const auto started = std::chrono::steady_clock::now();
  const ToolOutcome o = RunReport(kHooks, args);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(o.exit_code, 1);
  const std::vector<nlohmann::json> records = JsonLines(o.out);
  ASSERT_EQ(records.size(), 2 * cases.size()) << o.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const nlohmann::json& failed = records[2 * i];
    EXPECT_EQ(failed.size(), 2u) << failed;
    EXPECT_EQ(failed["input"], cases[i].input);
    const std::string error = failed["error"];
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.substr(0, cases[i].error.size()), cases[i].error);
    EXPECT_EQ(records[2 * i + 1]["os"], "Windows98") << records[2 * i + 1];
  }
  EXPECT_EQ(o.err, "");
}

TEST_F(ReportBatchTest, BatchDoesNotHangBehindASlowInputWithManyRecordsHeldBack) {
  // Thousands of records finish behind one slow name while no progress line wakes the loop:
  // the records held back may throttle the names handed out, never stop the batch, and the
  // slow one still meets its time limit.
  std::string list;
  for (int i = 0; i < 6000; ++i) {
    list += Demo("win95") + "\n";
  }
  const std::string file = Write("list", list);
  const std::string hooks = std::string(100, ',') + "delay:3000";
  // timeout(1) ends a hung batch with status 124.
  const ToolOutcome o =
      RunReport("/usr/bin/timeout", {"30", kHooks.string(), "--json", "-j", "8", "--timeout", "1",
                                     "--test-hooks", hooks, "--files-from", file});
  EXPECT_EQ(o.exit_code, 1) << o.err;
  const std::vector<std::string> lines = Lines(o.out);
  ASSERT_EQ(lines.size(), 6000u);
  EXPECT_EQ(nlohmann::json::parse(lines[100])["error"],
            "the analysis took longer than the time limit of 1 s");
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.find("error") != std::string::npos; }),
      1);
}

TEST_F(ReportBatchTest, ExitStatusSaysWhetherEveryNameHeldAnInstallation) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {"all held one", {Demo("win95"), Demo("nt4")}, 0},
      {"a drive root holding one", {(kDemo / "win98").string()}, 0},
      {"one held none", {Demo("win95"), "/nonexistent"}, 1},
      {"none held one", {"/nonexistent"}, 1},
      {"usage error", {"--jobs"}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunReport(kTool, c.args).exit_code, c.exit_code) << c.name;
  }
}

TEST_F(ReportBatchTest, NamesFromStandardInputMayHoldNewlinesWhenNulSeparated) {
  const std::string odd = CopyDemo("win95", "two\nlines/WINDOWS");
  const std::string comma = CopyDemo("nt4", "a,\"b\"/WINNT");
  const std::string list = odd + '\0' + Demo("win98") + '\0' + comma + '\0';
  const ToolOutcome o = RunReport(kTool, {"--json", "-0", "--files-from", "-"}, list);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  const std::vector<nlohmann::json> records = JsonLines(o.out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["input"], odd);
  EXPECT_EQ(records[0]["os"], "Windows95");
  EXPECT_EQ(records[1]["input"], Demo("win98"));
  EXPECT_EQ(records[2]["windows_dir"], comma);

  // The same list as a file, in CSV: the names quoted, one record a row after the header.
  const std::string file = Write("list", list);
  const ToolOutcome csv = RunReport(kTool, {"--csv", "--null", "--files-from", file});
  EXPECT_EQ(csv.exit_code, 0);
  const std::vector<std::string> rows = Lines(csv.out);
  // The header; three lines for the odd name, in both its input and installation; two more.
  ASSERT_EQ(rows.size(), 6u) << csv.out;
  EXPECT_EQ(rows[0].substr(0, 39), "input,installation,os,winsock,dun,error");
  EXPECT_EQ(rows[1], "\"" + odd.substr(0, odd.find('\n')));
  EXPECT_EQ(rows[5].substr(0, 2 * comma.size() + 10),
            "\"" + scratch_.string() + "/a,\"\"b\"\"/WINNT\",\"" + scratch_.string() +
                "/a,\"\"b\"\"/WINNT\",");
  EXPECT_EQ(csv.out.substr(csv.out.size() - 2), "\r\n");
}

// Fault: a missing list said "No such file or directory", a missing name "no such file or
// directory"; a reason reads the same whichever part of the run gives it.
TEST_F(ReportBatchTest, MissingListAndMissingNameSpellTheirReasonAlike) {
  const std::string missing = (scratch_ / "missing").string();
  const ToolOutcome list = RunReport(kTool, {"--files-from", missing});
  EXPECT_EQ(list.exit_code, 2);
  EXPECT_EQ(list.err, "tamsel-report: " + missing + ": no such file or directory\n");
  const ToolOutcome name = RunReport(kTool, {missing});
  EXPECT_EQ(name.exit_code, 1);
  EXPECT_EQ(name.err, "tamsel-report: " + missing + ": no such file or directory\n");
}

TEST_F(ReportBatchTest, CsvCellsThatASpreadsheetWouldRunAsAFormulaAreNeutralised) {
  // Names as a collection may hold them, given relative to the working directory, so that
  // the cell begins with the name's first character.
  const std::vector<std::string> formulas = {"=cmd|' /C calc'!A0", "+1+2", "-2+3", "@SUM(1)",
                                             "\tTAB"};
  std::vector<std::string> args = {"--csv", "--"};
  for (const std::string& f : formulas) {
    CopyDemo("win95", f + "/WINDOWS");
    args.push_back(f + "/WINDOWS");
  }
  args.push_back("=missing.img");
  const ToolOutcome o = tamsel::testing::RunTool({kTool, args, {}, "", {}, scratch_.string()});
  EXPECT_EQ(o.exit_code, 1) << o.err;
  const std::vector<std::string> rows = Lines(o.out);
  ASSERT_EQ(rows.size(), formulas.size() + 2) << o.out;
  for (std::size_t i = 0; i < formulas.size(); ++i) {
    SCOPED_TRACE(formulas[i]);
    const std::string cell = report::CsvField(report::SpreadsheetText(formulas[i] + "/WINDOWS"));
    // Both the input and the installation column; the numbers stay numbers.
    EXPECT_EQ(rows[i + 1].substr(0, 2 * cell.size() + 12), cell + "," + cell + ",Windows95,");
    EXPECT_NE(rows[i + 1].find(",9x,4,0,"), std::string::npos) << rows[i + 1];
  }
  EXPECT_EQ(rows.back().substr(0, 15), "'=missing.img,,");
}

TEST_F(ReportBatchTest, ControlCharactersInNamesReachNoTerminal) {
  // A folder name that would forge a record, set the terminal's title and clear its screen.
  const std::string forged = "X ==\r\nOS: Windows95\r\nWinsock: 2.2\r\n\x1b]0;t\x07\x1b[2J";
  const std::string windows = CopyDemo("win95", forged + "/WINDOWS");
  const std::string missing =
      "/nonexistent/\x1b[2J\r\n\x9b"
      "1m";
  const ToolOutcome alone = RunReport(kTool, {windows});
  const ToolOutcome nt4 = RunReport(kTool, {Demo("nt4")});
  ASSERT_EQ(alone.exit_code, 0);
  const ToolOutcome o = RunReport(kTool, {windows, missing, Demo("nt4")});
  EXPECT_EQ(o.exit_code, 1);
  // The heading shows the name escaped; the reports stay as the clipboard has them.
  EXPECT_EQ(o.out, "== " + scratch_.string() +
                       "/X ==\\r\\nOS: Windows95\\r\\nWinsock: 2.2\\r\\n\\x1b]0;t\\x07\\x1b[2J"
                       "/WINDOWS ==\r\n" +
                       alone.out + "\r\n== " + Demo("nt4") + " ==\r\n" + nt4.out);
  EXPECT_EQ(o.err,
            "tamsel-report: /nonexistent/\\x1b[2J\\r\\n\\x9b1m: no such file or directory\n");
  // A list that cannot be opened is named escaped as well.
  EXPECT_EQ(RunReport(kTool, {"--files-from", missing}).err,
            "tamsel-report: /nonexistent/\\x1b[2J\\r\\n\\x9b1m: no such file or directory\n");
}

// The 13 UTF-16 units of a FAT long-name entry, by their offsets in the entry.
constexpr std::size_t kLongNameUnits[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

TEST_F(ReportBatchTest, LongNameInsideAnImageForgesNoRecord) {
  // A FAT image whose Windows directory's long name holds a record of its own: written with
  // mtools under a placeholder of as many letters, then the long-name entries patched, which
  // leaves their checksum (of the short name) as it was.
  const std::string forged = "X ==\r\nOS: Windows95\r\n\x1b[2J";
  const std::string placeholder(forged.size(), 'q');
  const fs::path image = scratch_ / "fat.img";
  const std::string make = "PATH=/usr/sbin:/sbin:$PATH mkfs.fat -C '" + image.string() +
                           "' 8192 >/dev/null 2>&1 && mcopy -s -i '" + image.string() + "' '" +
                           Demo("win98") + "' '::/" + placeholder + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) {
    GTEST_SKIP() << "needs mkfs.fat and mtools";
  }
  std::string bytes = tamsel::testing::SlurpFile(image);
  int patched = 0;
  for (std::size_t entry = 0; entry + 32 <= bytes.size(); entry += 32) {
    const std::size_t sequence = static_cast<unsigned char>(bytes[entry]) & 0x1Fu;
    if (bytes[entry + 11] != '\x0F' || sequence == 0) {
      continue;
    }
    for (std::size_t k = 0; k < std::size(kLongNameUnits); ++k) {
      const std::size_t at = entry + kLongNameUnits[k];
      const std::size_t position = (sequence - 1) * 13 + k;
      if (bytes[at] == 'q' && bytes[at + 1] == '\0' && position < forged.size()) {
        bytes[at] = forged[position];
        ++patched;
      }
    }
  }
  ASSERT_EQ(patched, static_cast<int>(forged.size()));
  std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;

  const ToolOutcome o = RunReport(kTool, {image.string(), Demo("nt4")});
  // Whatever the image is taken for, the text output holds headings and report lines only,
  // one report to each heading, and nothing reaches the terminal raw.
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
  EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
  int headings = 0, reports = 0;
  std::size_t start = 0;
  while (start < o.out.size()) {
    const std::size_t end = o.out.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << o.out;
    const std::string line = o.out.substr(start, end - start);
    start = end + 2;
    if (line.starts_with("== ") && line.ends_with(" ==")) {
      ++headings;
    } else if (line.starts_with("OS: ")) {
      ++reports;
    } else {
      EXPECT_TRUE(line.empty() || line.starts_with("Winsock: ") || line.starts_with("DUN: "))
          << line;
    }
  }
  EXPECT_EQ(reports, headings) << o.out;
  EXPECT_GE(headings, 1) << o.out;
}

TEST_F(ReportBatchTest, RecursiveSearchReportsFilesItCannotRead) {
  // Root reads a file of mode 000, so as root the tool runs as nobody, from a copy that user
  // may run wherever the build tree lies.
  const bool root = ::geteuid() == 0;
  const fs::path tool = scratch_ / "tamsel-report";
  fs::copy_file(kTool, tool);
  const std::string windows = CopyDemo("win95", "shelf/pc/WINDOWS");
  const std::string unreadable = Write("shelf/noread.vhd", "conectix" + std::string(600, '\0'));
  Write("shelf/notes.txt", "not a disk\n");
  fs::permissions(unreadable, fs::perms::none);
  for (const fs::path& p : fs::recursive_directory_iterator(scratch_)) {
    if (fs::is_directory(p)) {
      fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_all);
    }
  }
  fs::permissions(scratch_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  std::vector<std::string> args = {"--json", "--recursive", (scratch_ / "shelf").string()};
  if (root) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", tool.string()});
  }
  const ToolOutcome o = RunReport(root ? fs::path("/usr/bin/setpriv") : tool, args);
  EXPECT_EQ(o.exit_code, 1) << o.err;
  const std::vector<nlohmann::json> records = JsonLines(o.out);
  ASSERT_EQ(records.size(), 2u) << o.out;
  EXPECT_EQ(records[0]["input"], unreadable);
  // Its reason is the image reader's, which the copy may not find beside it.
  EXPECT_FALSE(records[0]["error"].get<std::string>().empty()) << records[0];
  EXPECT_EQ(records[1]["input"], windows);
  EXPECT_EQ(records[1]["os"], "Windows95");
}

TEST_F(ReportBatchTest, RecursiveSearchOutOfDescriptorsNamesTheFolderItCouldNotRead) {
  // The walk holds a descriptor a level. Deeper than the descriptors go, a folder was once
  // passed over in silence with status 0, or handed to a worker none could be started for.
  std::string deep = "shelf";
  for (int i = 0; i < 60; ++i) {
    deep += "/d";
  }
  CopyDemo("win95", deep + "/WINDOWS");
  const std::string beside = CopyDemo("nt4", "shelf/a/WINNT");
  const ToolOutcome o =
      RunReport("/bin/sh", {"-c", "ulimit -n 40 && exec timeout 30 \"$0\" --json -r \"$1\"",
                            kTool.string(), (scratch_ / "shelf").string()});
  EXPECT_EQ(o.exit_code, 1) << o.err;
  const std::vector<nlohmann::json> records = JsonLines(o.out);
  ASSERT_EQ(records.size(), 2u) << o.out;
  EXPECT_EQ(records[0]["input"], beside);
  const std::string unread = records[1]["input"];
  EXPECT_TRUE(unread.starts_with((scratch_ / "shelf/d/d").string())) << unread;
  EXPECT_EQ(records[1]["error"], "too many open files");
}

TEST_F(ReportBatchTest, RecursiveSearchDoesNotLeaveTheTreeThroughASymlink) {
  const std::string inside = CopyDemo("win95", "shelf/pc/WINDOWS");
  CopyDemo("nt4", "elsewhere/WINNT");
  fs::create_directory_symlink(scratch_ / "elsewhere", scratch_ / "shelf" / "link");
  fs::create_directory_symlink(scratch_ / "elsewhere" / "WINNT", scratch_ / "shelf" / "WINNT");
  // An image is found by its content, whatever its name.
  const bool image = fs::exists(kDemoImage);
  const fs::path disk = scratch_ / "shelf" / "disks" / "pc-disk";
  if (image) {
    fs::create_directories(disk.parent_path());
    fs::copy_file(kDemoImage, disk);
  }
  const ToolOutcome o = RunReport(kTool, {"--json", "--recursive", (scratch_ / "shelf").string()});
  EXPECT_EQ(o.exit_code, 0);
  const std::vector<nlohmann::json> records = JsonLines(o.out);
  ASSERT_EQ(records.size(), image ? 2u : 1u) << o.out;
  EXPECT_EQ(records.back()["input"], inside);
  EXPECT_EQ(records.back()["container"], nullptr);
  if (image) {
    const nlohmann::json& found = records.front();
    EXPECT_EQ(found["input"], disk.string());
    EXPECT_EQ(found["windows_dir"], disk.string() + "@1:\\WINDOWS");
    EXPECT_EQ(found["os"], "Windows98");
    EXPECT_EQ(found["container"], "VHD dynamic");
    EXPECT_EQ(found["partition"]["number"], 1);
    EXPECT_EQ(found["partition"]["offset"], 1048576);
    EXPECT_EQ(found["file_system"], "FAT32");
  }
}

// A disk is one disk whatever files it is made of: segments, extents and parents are parts of
// the disk that names them, and a part whose disk is not beside it is one record saying what it
// is.
TEST_F(ReportBatchTest, RecursiveSearchCountsADiskOfSeveralFilesOnce) {
  if (!fs::exists(kDemoImage)) {
    GTEST_SKIP() << "built without the image module";
  }
  namespace disk = tamsel::testing;
  const fs::path shelf = scratch_ / "shelf";
  const fs::path raw = scratch_ / "disk.img";
  ASSERT_EQ(
      disk::WriteDisk(raw, disk::Table::kMbr, {{disk::FileSystem::kFat16, {kDemo / "win95"}}}), "");
  // Each container in a folder of its own, as a lab keeps them.
  const auto shelve = [&](const char* folder, disk::Container container) {
    const fs::path where = shelf / folder;
    fs::create_directories(where);
    const fs::path copy = where / "disk.img";
    fs::copy_file(raw, copy);
    fs::path image;
    EXPECT_EQ(disk::Convert(copy, container, image), "") << folder;
    fs::remove(copy);
    return image;
  };
  const fs::path e01 = shelve("e01", disk::Container::kE01Segments);
  const fs::path flat = shelve("flat", disk::Container::kVmdkFlat);
  const fs::path sparse = shelve("sparse", disk::Container::kVmdkSplit);
  const fs::path split = shelve("split", disk::Container::kSplitRaw);
  const fs::path base = shelve("delta", disk::Container::kVmdkSparse);
  ASSERT_EQ(disk::Sh("cd " + disk::Quoted(base.parent_path()) +
                     " && qemu-img create -q -f vmdk -b disk.vmdk -F vmdk disk-000001.vmdk"),
            "");
  const fs::path delta = base.parent_path() / "disk-000001.vmdk";
  // Parts whose disks are elsewhere.
  const fs::path orphans = shelf / "orphans";
  fs::create_directories(orphans);
  fs::copy_file(e01.parent_path() / "disk.E02", orphans / "lone.E02");
  fs::copy_file(flat.parent_path() / "disk.flat-flat.vmdk", orphans / "lone-flat.vmdk");
  fs::copy_file(sparse.parent_path() / "disk.split-s001.vmdk", orphans / "lone-s001.vmdk");
  fs::copy_file(split.parent_path() / "disk.split.002", orphans / "lone.split.002");
  // Split raw parts after the first rarely look like disks; this one is made to.
  fs::copy_file(raw, orphans / "lone.split.002", fs::copy_options::overwrite_existing);

  const ToolOutcome o = RunReport(kTool, {"--json", "--recursive", shelf.string()});
  EXPECT_EQ(o.exit_code, 1) << o.err;
  std::vector<std::pair<std::string, std::string>> seen;
  for (const nlohmann::json& record : JsonLines(o.out)) {
    seen.emplace_back(record["input"], record.contains("error") ? record["error"] : record["os"]);
  }
  const std::string vmdk_extent = "an extent of a VMDK whose descriptor is not here";
  EXPECT_EQ(
      seen,
      (std::vector<std::pair<std::string, std::string>>{
          {delta.string(), "Windows95"},
          {e01.string(), "Windows95"},
          {flat.string(), "Windows95"},
          {(orphans / "lone-flat.vmdk").string(), vmdk_extent},
          {(orphans / "lone-s001.vmdk").string(), vmdk_extent},
          {(orphans / "lone.E02").string(), "a segment of an E01 whose first segment is not here"},
          {(orphans / "lone.split.002").string(),
           "a part of a split raw disk whose first part is not here"},
          {sparse.string(), "Windows95"},
          {split.string(), "Windows95"},
      }))
      << o.out;
}

// A parent is a part of the disk that names it wherever in the tree it lies: in the child's
// folder, in a sibling one by `../`, or by an absolute path, and whether the search meets it
// before or after its child. The confined reader may read every folder of the child's chain, so
// each child is read through its parent wherever that lies, Landlock or none.
TEST_F(ReportBatchTest, RecursiveSearchHandsOutAParentAsPartOfTheDiskThatNamesIt) {
  if (!fs::exists(kDemoImage)) {
    GTEST_SKIP() << "built without the image module";
  }
  namespace disk = tamsel::testing;
  const fs::path raw = scratch_ / "disk.img";
  ASSERT_EQ(
      disk::WriteDisk(raw, disk::Table::kMbr, {{disk::FileSystem::kFat32, {kDemo / "win98"}}}), "");
  const std::string size = std::to_string(fs::file_size(raw));
  const auto convert = [&](const char* format, const fs::path& to) {
    fs::create_directories(to.parent_path());
    return disk::Sh("qemu-img convert -f raw -O " + std::string(format) + " " + disk::Quoted(raw) +
                    " " + disk::Quoted(to));
  };
  // Over `backing`, named as `named` (a child of another folder is made there, so that qemu-img
  // resolves a relative name as the reader will).
  const auto overlay = [&](const char* format, const fs::path& child, const std::string& named) {
    fs::create_directories(child.parent_path());
    return disk::Sh("cd " + disk::Quoted(child.parent_path()) + " && qemu-img create -q -f " +
                    format + " -b " + disk::Quoted(named) + " -F " + format + " " +
                    disk::Quoted(child) + " " + size);
  };
  struct Row {
    const char* name;
    // Makes the shelf; returns "" or what failed, and the child's path in `child`.
    std::function<std::string(const fs::path& shelf, fs::path& child)> make;
  };
  const Row rows[] = {
      {"VHDX child and parent in one folder",
       [&](const fs::path& shelf, fs::path& child) {
         const fs::path base = shelf / "vm" / "base.vhdx";
         child = shelf / "vm" / "child.vhdx";
         const std::string made = convert("vhdx", base);
         return made.empty() ? disk::WriteVhdxChild(base, child, fs::file_size(raw),
                                                    disk::HyperVLocatorPaths(base))
                             : made;
       }},
      {"VHDX parent in a sibling folder by its relative path, met after the child",
       [&](const fs::path& shelf, fs::path& child) {
         const fs::path base = shelf / "vm-base" / "base.vhdx";
         child = shelf / "vm" / "child.vhdx";
         fs::create_directories(child.parent_path());
         const std::string made = convert("vhdx", base);
         return made.empty()
                    ? disk::WriteVhdxChild(base, child, fs::file_size(raw),
                                           {{"relative_path", "..\\vm-base\\base.vhdx"},
                                            {"absolute_win32_path", "D:\\VMs\\vm-base\\base.vhdx"}})
                    : made;
       }},
      {"qcow2 backing file in a sibling folder by ../, met before the child",
       [&](const fs::path& shelf, fs::path& child) {
         child = shelf / "b-child" / "child.qcow2";
         const std::string made = convert("qcow2", shelf / "a-base" / "base.qcow2");
         return made.empty() ? overlay("qcow2", child, "../a-base/base.qcow2") : made;
       }},
      {"qcow2 backing file by an absolute path, met after the child",
       [&](const fs::path& shelf, fs::path& child) {
         const fs::path base = shelf / "z-base" / "base.qcow2";
         child = shelf / "a-child" / "child.qcow2";
         const std::string made = convert("qcow2", base);
         return made.empty() ? overlay("qcow2", child, base.string()) : made;
       }},
      {"VMDK snapshot naming its parent in the machine's folder by ../, met before it",
       [&](const fs::path& shelf, fs::path& child) {
         child = shelf / "Snapshots" / "pc-000001.vmdk";
         const std::string made = convert("vmdk", shelf / "pc.vmdk");
         return made.empty() ? overlay("vmdk", child, "../pc.vmdk") : made;
       }},
      {"VMDK parent in a folder above by ../",
       [&](const fs::path& shelf, fs::path& child) {
         child = shelf / "delta" / "pc-000001.vmdk";
         const std::string made = convert("vmdk", shelf / "pc.vmdk");
         return made.empty() ? overlay("vmdk", child, "../pc.vmdk") : made;
       }},
  };
  int shelves = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path shelf = scratch_ / "shelves" / std::to_string(++shelves);
    fs::path child;
    ASSERT_EQ(row.make(shelf, child), "");
    const ToolOutcome o = RunReport(kTool, {"--json", "--recursive", shelf.string()});
    const std::vector<nlohmann::json> records = JsonLines(o.out);
    ASSERT_EQ(records.size(), 1u) << o.out;
    EXPECT_EQ(records[0]["input"], child.string());
    EXPECT_EQ(records[0].value("os", ""), "Windows98") << records[0];
    EXPECT_EQ(o.exit_code, 0);
  }
}

// Two disks that name each other as parents were both taken for parts, so neither was handed
// out and the loop went unsaid; entered from a third disk, the loop is that disk's.
TEST_F(ReportBatchTest, RecursiveSearchHandsOutALoopOfParentsNoOtherDiskNames) {
  if (!fs::exists(kDemoImage)) {
    GTEST_SKIP() << "built without the image module";
  }
  namespace disk = tamsel::testing;
  const fs::path shelf = scratch_ / "shelf";
  fs::create_directories(shelf);
  ASSERT_EQ(disk::Sh("cd " + disk::Quoted(shelf) +
                     " && qemu-img create -q -f qcow2 a.qcow2 8M"
                     " && qemu-img create -q -f qcow2 -b a.qcow2 -F qcow2 b.qcow2 8M"
                     " && qemu-img rebase -u -b b.qcow2 -F qcow2 a.qcow2"),
            "");
  const auto inputs = [&] {
    std::vector<std::string> seen;
    for (const nlohmann::json& record :
         JsonLines(RunReport(kTool, {"--json", "--recursive", shelf.string()}).out)) {
      EXPECT_NE(record.value("error", "").find("the chain loops"), std::string::npos) << record;
      seen.push_back(record["input"]);
    }
    return seen;
  };
  EXPECT_EQ(inputs(),
            (std::vector<std::string>{(shelf / "a.qcow2").string(), (shelf / "b.qcow2").string()}));
  ASSERT_EQ(disk::Sh("cd " + disk::Quoted(shelf) +
                     " && qemu-img create -q -f qcow2 -u -b b.qcow2 -F qcow2 c.qcow2 8M"),
            "");
  EXPECT_EQ(inputs(), std::vector<std::string>{(shelf / "c.qcow2").string()});
}

TEST_F(ReportBatchTest, JsonIsValidUtf8AndSpellsAFolderOneWay) {
  const struct {
    const char* name;
    std::string folder, spelt;
  } cases[] = {
      {"UTF-8 name", "W\xC3\xADndows", "W\xC3\xADndows"},
      {"bytes that are no UTF-8", "WIN\xC9\xFF", "WIN\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = CopyDemo("win95", std::string(c.name) + "/" + c.folder);
    const ToolOutcome o = RunReport(kTool, {"--json", dir});
    EXPECT_EQ(o.exit_code, 0);
    const std::vector<nlohmann::json> records = JsonLines(o.out);
    ASSERT_EQ(records.size(), 1u);
    const std::string windows_dir = records[0]["windows_dir"];
    const std::string path = records[0]["winsock_file"]["path"];
    EXPECT_EQ(windows_dir.substr(windows_dir.rfind('/') + 1), c.spelt);
    EXPECT_EQ(path, "C:\\" + c.spelt + "\\SYSTEM\\winsock.dll");
  }
}

TEST_F(ReportBatchTest, ListWithANameLongerThanAnyPathEndsThereWithItsError) {
  // Once, /dev/zero grew the batch's memory until it aborted, and a name larger than a frame
  // was sent to fresh worker after fresh worker for ever, deaf to SIGTERM. The list ends at
  // such a name, named on stderr with status 2; the names around it still get their records.
  const std::string good = Write("good", Demo("win95") + "\n");
  const struct {
    const char* name;
    std::string list;
  } cases[] = {
      {"/dev/zero", "/dev/zero"},
      {"a name of 65 MiB", Write("huge", "/" + std::string(65u << 20, 'a') + "\n")},
      {"a name just over 1 MiB, then a good one",
       Write("long", "/" + std::string(1u << 20, 'a') + "\n" + Demo("nt4") + "\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolOutcome o =
        RunReport("/usr/bin/timeout", {"30", kTool.string(), "--json", "--files-from", good,
                                       "--files-from", c.list, Demo("win98")});
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_EQ(o.err,
              "tamsel-report: " + c.list + ": a name longer than 1 MiB, so no list of names\n");
    const std::vector<nlohmann::json> records = JsonLines(o.out);
    ASSERT_EQ(records.size(), 2u) << o.out.substr(0, 300);
    EXPECT_EQ(records[0]["os"], "Windows95");
    EXPECT_EQ(records[1]["os"], "Windows98");
  }
  // A name of the largest size that is still a name gets its record.
  const std::string longest = "/" + std::string((1u << 20) - 1, 'a');
  const ToolOutcome o = RunReport(kTool, {"--json", "--files-from", Write("longest", longest)});
  EXPECT_EQ(o.exit_code, 1);
  const std::vector<nlohmann::json> records = JsonLines(o.out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["input"], longest);
  EXPECT_EQ(records[0]["error"], "file name too long");
}

TEST_F(ReportBatchTest, LostOutputIsAWriteError) {
  for (const char* format : {"--json", "--csv", "--quiet"}) {
    SCOPED_TRACE(format);
    const ToolOutcome o = tamsel::testing::RunTool(
        {kTool, {format, Demo("win95"), Demo("nt4")}, {}, "", "/dev/full", {}});
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_EQ(o.err, "tamsel-report: write error: no space left on device\n");
  }
}

TEST_F(ReportBatchTest, ClosedPipeEndsTheBatchAsItEndsUnixTools) {
  // As `tamsel-report ... | head` whose head has gone: SIGPIPE (141 in the shell), even when
  // the batch was started with SIGPIPE ignored, never a write error of status 2.
  for (const char* format : {"--json", "--csv", "--quiet"}) {
    SCOPED_TRACE(format);
    tamsel::testing::ToolRun run{kTool, {format, Demo("win95"), Demo("nt4")}, {}, "", {}, {}};
    run.closed_pipe = true;
    const ToolOutcome o = tamsel::testing::RunTool(run);
    EXPECT_EQ(o.signal, SIGPIPE);
    EXPECT_EQ(o.err, "");
  }
}

// The worker processes of the batch `pid`, as the kernel lists its children.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  const fs::path children =
      fs::path("/proc") / std::to_string(pid) / "task" / std::to_string(pid) / "children";
  std::vector<pid_t> found;
  std::istringstream listed(tamsel::testing::SlurpFile(children));
  for (pid_t child = 0; listed >> child;) {
    found.push_back(child);
  }
  return found;
}

TEST_F(ReportBatchTest, InterruptedBatchEndsItsWorkersAfterTheLastWholeRecord) {
  // Where the signal goes: the whole group, as a terminal's Ctrl-C or Slurm's scancel send
  // it; the workers a moment before the parent, as a group's members get it one by one; or
  // the workers alone. A worker ended so blames no input: the batch stops, with no record for
  // the inputs in progress.
  enum class Target { kGroup, kWorkersThenParent, kWorkersOnly };
  const struct {
    const char* name;
    int signal;
    Target target;
  } cases[] = {
      {"Ctrl-C to the group", SIGINT, Target::kGroup},
      {"SIGTERM to the group", SIGTERM, Target::kGroup},
      {"SIGHUP to the group", SIGHUP, Target::kGroup},
      {"SIGTERM to the workers, then the parent", SIGTERM, Target::kWorkersThenParent},
      {"SIGHUP to the workers, then the parent", SIGHUP, Target::kWorkersThenParent},
      {"SIGTERM to the workers alone", SIGTERM, Target::kWorkersOnly},
      // Once ignored by the workers, so that the batch ran on to its end.
      {"Ctrl-C to the workers alone", SIGINT, Target::kWorkersOnly},
      {"SIGHUP to the workers alone", SIGHUP, Target::kWorkersOnly},
  };
  const fs::path out = scratch_ / "out";
  std::vector<std::string> argv_text = {kHooks.string(), "--json", "-j", "4", "--test-hooks"};
  std::string hooks = ",,,";
  std::vector<std::string> names(4, Demo("win98"));
  for (int i = 0; i < 16; ++i) {
    hooks += ",delay:20000";
    names.push_back(Demo("nt4"));
  }
  argv_text.push_back(hooks);
  argv_text.insert(argv_text.end(), names.begin(), names.end());
  const std::vector<char*> argv = ArgvOf(argv_text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);  // a group of its own, as a terminal's job would be
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait until the four quick records are out and the four workers are on slow names.
    for (int i = 0; i < 500 && (Lines(tamsel::testing::SlurpFile(out)).size() < 4 ||
                                ChildrenOf(pid).size() < 4);
         ++i) {
      ::usleep(10000);
    }
    const auto pressed = std::chrono::steady_clock::now();
    if (c.target == Target::kGroup) {
      ::kill(-pid, c.signal);
    } else {
      for (const pid_t worker : ChildrenOf(pid)) {
        ::kill(worker, c.signal);
      }
      if (c.target == Target::kWorkersThenParent) {
        ::usleep(100000);
        ::kill(pid, c.signal);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(3));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string text = tamsel::testing::SlurpFile(out);
    EXPECT_EQ(JsonLines(text).size(), 4u) << text;
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    // No worker outlives the batch: nothing is left in its process group.
    EXPECT_EQ(::kill(-pid, 0), -1);
  }
}

TEST_F(ReportBatchTest, StopSignalToAWorkerJustStartedIsNotLost) {
  // A worker signalled between its fork and its own dispositions once ran the batch's
  // handler, which swallowed the signal, and the batch ran on to status 0 about half the
  // time. Each try signals the first worker as soon as the kernel lists it.
  std::vector<std::string> argv_text = {kTool.string(), "--json", "-j", "15"};
  argv_text.insert(argv_text.end(), 200, Demo("win95"));
  const std::vector<char*> argv = ArgvOf(argv_text);
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::vector<pid_t> workers;
    const auto started = std::chrono::steady_clock::now();
    while (workers.empty() &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
      workers = ChildrenOf(pid);
    }
    ASSERT_FALSE(workers.empty());
    ::kill(workers.front(), SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 130);
  }
}

TEST_F(ReportBatchTest, LibraryStartUpChatterUnderALowMemoryLimitIsNotShown) {
  // Just above the limit where the image module cannot be loaded at all, GnuTLS's start-up
  // inside it fails and said "Error in GnuTLS initialization: ..." on the user's stderr, the
  // image reader's, though the module loaded. Every limit from one that reads the image down to
  // where the module no longer loads, in steps of 16 KiB: each line is ours, but for the last
  // words of a reader that crashed, which still reach the user.
  if (!kAddressLimitWorks || !fs::exists(kDemoImage)) {
    GTEST_SKIP() << "needs the address-space limit and the demo image";
  }
  const auto run = [](rlim_t limit) {
    ToolRun limited{kTool, {"-j", "1", "--memory-limit", "4096", kDemoImage}, {}, "", {}, {}};
    limited.address_space = limit;
    return tamsel::testing::RunTool(limited);
  };
  constexpr rlim_t kStep = 16 << 10;
  // The least limit that reads the image, to a step.
  rlim_t low = 16 << 20, high = 512 << 20;
  ASSERT_EQ(run(high).exit_code, 0);
  while (high - low > kStep) {
    const rlim_t middle = (low + high) / 2;
    if (run(middle).exit_code == 0) {
      high = middle;
    } else {
      low = middle;
    }
  }
  int unloaded = 0;
  for (rlim_t limit = high; limit > high - (16 << 20) && unloaded < 8; limit -= kStep) {
    SCOPED_TRACE(limit >> 10);
    const ToolOutcome o = run(limit);
    unloaded = o.err.find("module cannot be loaded") != std::string::npos ? unloaded + 1 : 0;
    const bool crashed = o.err.find("the image reader crashed") != std::string::npos;
    for (const std::string& line : Lines(o.err)) {
      EXPECT_TRUE(line.starts_with("tamsel-report: ") || crashed) << o.err;
    }
    if (o.err.find("the image reader crashed (signal 6)") != std::string::npos) {
      // The C++ runtime's words before it aborts, said on the reader's stderr after the load.
      EXPECT_NE(o.err.find("terminate called"), std::string::npos) << o.err;
    }
  }
  EXPECT_EQ(unloaded, 8) << "the limits never went as low as the module's load";
}

// Whether `pid` has its own handlers for the stop signals, as /proc says (SigCgt).
bool CatchesStopSignals(pid_t pid) {
  std::istringstream status(
      tamsel::testing::SlurpFile(fs::path("/proc") / std::to_string(pid) / "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      const unsigned long long wanted =
          (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
      return (caught & wanted) == wanted;
    }
  }
  return false;
}

TEST_F(ReportBatchTest, StopWhileTheListIsCountedOrOpenedEndsWith130NotDeathBySignal) {
  // The stop signals were caught only once the batch began: a stop while a large list was
  // counted ahead, or while the open of a FIFO waited for its writer, took the default action
  // (status 143 for SIGTERM). A sparse 16 GiB list takes many seconds to count, without the
  // disk space.
  const std::string huge = (scratch_ / "huge-list").string();
  std::ofstream(huge).close();
  fs::resize_file(huge, 16ull << 30);
  const std::string fifo = (scratch_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  enum class Feed { kNone, kStdin, kFifoNoWriter, kFifoOneName };
  const struct {
    const char* name;
    int signal;
    Feed feed;
    std::vector<std::string> args;
    std::size_t records;
  } cases[] = {
      {"Ctrl-C while a list is counted", SIGINT, Feed::kNone, {"--files-from", huge}, 0},
      {"SIGTERM while a list is counted", SIGTERM, Feed::kNone, {"--files-from", huge}, 0},
      {"SIGHUP while a list is counted", SIGHUP, Feed::kNone, {"-0", "--files-from", huge}, 0},
      {"SIGTERM while standard input is counted", SIGTERM, Feed::kStdin, {"--files-from", "-"}, 0},
      {"Ctrl-C while a FIFO waits for its writer",
       SIGINT,
       Feed::kFifoNoWriter,
       {"--files-from", fifo},
       0},
      {"SIGTERM while a FIFO waits for its writer",
       SIGTERM,
       Feed::kFifoNoWriter,
       {"--files-from", fifo},
       0},
      {"SIGTERM while a FIFO is fed slowly",
       SIGTERM,
       Feed::kFifoOneName,
       {Demo("win95"), "--files-from", fifo},
       2},
  };
  const fs::path out = scratch_ / "out";
  const fs::path err = scratch_ / "err";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv_text = {kTool.string(), "--json"};
    argv_text.insert(argv_text.end(), c.args.begin(), c.args.end());
    const std::vector<char*> argv = ArgvOf(argv_text);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      // As a terminal's job gets them, whatever this test was started with.
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signal, SIG_DFL);
      }
      const int in = ::open(c.feed == Feed::kStdin ? huge.c_str() : "/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int writer = -1;
    if (c.feed == Feed::kFifoOneName) {
      // One name, then a writer that stays silent: the batch waits on the list.
      writer = ::open(fifo.c_str(), O_WRONLY);
      const std::string line = Demo("nt4") + "\n";
      ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      for (int i = 0; i < 500 && Lines(tamsel::testing::SlurpFile(out)).size() < c.records; ++i) {
        ::usleep(10000);
      }
    }
    // The handlers are in place from start-up; the signal comes any moment after.
    for (int i = 0; i < 500 && !CatchesStopSignals(pid); ++i) {
      ::usleep(10000);
    }
    ::usleep(50000);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(-pid, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (writer >= 0) {
      ::close(writer);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 130);
    // Whole records only, as many as were done, and nothing on stderr.
    const std::string text = tamsel::testing::SlurpFile(out);
    EXPECT_EQ(JsonLines(text).size(), c.records) << text;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
    EXPECT_EQ(tamsel::testing::SlurpFile(err), "");
    EXPECT_EQ(::kill(-pid, 0), -1);
  }
}

TEST_F(ReportBatchTest, BatchKilledOutrightTakesItsHungWorkerWithIt) {
  std::vector<std::string> argv_text = {kHooks.string(), "-j",          "1",
                                        "--test-hooks",  "delay:30000", Demo("win95")};
  const std::vector<char*> argv = ArgvOf(argv_text);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  const fs::path children =
      fs::path("/proc") / std::to_string(pid) / "task" / std::to_string(pid) / "children";
  pid_t worker = 0;
  for (int i = 0; i < 300 && worker == 0; ++i) {
    std::istringstream(tamsel::testing::SlurpFile(children)) >> worker;
    ::usleep(10000);
  }
  ASSERT_GT(worker, 0);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    // Gone, or a zombie that nothing has reaped yet: no longer running either way.
    const std::string stat =
        tamsel::testing::SlurpFile(fs::path("/proc") / std::to_string(worker) / "stat");
    const std::size_t state = stat.rfind(')');
    gone = stat.empty() || (state != std::string::npos && stat.compare(state, 3, ") Z") == 0);
    ::usleep(10000);
  }
  EXPECT_TRUE(gone) << "worker " << worker << " outlived the batch";
}

// What the tool writes on stderr when stderr is `terminal` (a pseudo-terminal) or a file;
// nullopt when no pseudo-terminal can be had.
std::optional<std::string> ProgressSeen(bool terminal, std::vector<std::string> args) {
  std::vector<std::string> argv_text = {kHooks.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const std::vector<char*> argv = ArgvOf(argv_text);
  std::string err_name = (fs::temp_directory_path() / "tamsel-progress-XXXXXX").string();
  const int err_file = ::mkstemp(err_name.data());
  int master = -1;
  const pid_t pid = terminal ? ::forkpty(&master, nullptr, nullptr, nullptr) : ::fork();
  if (pid < 0) {
    ::close(err_file);
    ::unlink(err_name.c_str());
    return std::nullopt;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (!terminal) {
      ::dup2(err_file, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string seen;
  if (terminal) {
    char chunk[4096];
    for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;) {
      seen.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(master);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!terminal) {
    seen = tamsel::testing::SlurpFile(err_name);
  }
  ::close(err_file);
  ::unlink(err_name.c_str());
  return seen;
}

TEST_F(ReportBatchTest, ProgressLineOnlyOnATerminalAndOnlyAfterASecond) {
  const std::vector<std::string> slow = {"-j",          "1",         "--test-hooks", "delay:1200",
                                         Demo("win95"), Demo("nt4"), "/nonexistent"};
  std::vector<std::string> quiet = slow;
  quiet.insert(quiet.begin(), "--quiet");
  const std::vector<std::string> quick = {Demo("win95"), Demo("nt4")};
  // The line is redrawn in place and taken off at the end.
  const std::optional<std::string> on_terminal = ProgressSeen(true, slow);
  if (!on_terminal) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  const std::string& seen = *on_terminal;
  EXPECT_NE(seen.find("\r\x1b[K0/3 inputs, 0.0/s"), std::string::npos) << seen;
  EXPECT_NE(seen.find("tamsel-report: /nonexistent: no such file or directory"), std::string::npos);
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K") << seen;
  EXPECT_EQ(ProgressSeen(true, quiet).value_or("").find("inputs"), std::string::npos);
  EXPECT_EQ(ProgressSeen(true, quick).value_or("").find("inputs"), std::string::npos);
  EXPECT_EQ(ProgressSeen(false, slow), "tamsel-report: /nonexistent: no such file or directory\n");
}

TEST_F(ReportBatchTest, ProgressTotalIsKnownFromTheFirstUpdate) {
  // Twenty names in a list file, of which one worker holds only a few at a time: the list
  // is counted ahead, so the first line already has the total.
  std::string list;
  for (int i = 0; i < 20; ++i) {
    list += Demo("win95") + "\n";
  }
  const std::string file = Write("list", list);
  const std::optional<std::string> seen =
      ProgressSeen(true, {"-j", "1", "--test-hooks", "delay:1200", "--files-from", file});
  if (!seen) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  EXPECT_NE(seen->find("\r\x1b[K0/20 inputs, 0.0/s"), std::string::npos) << *seen;
  EXPECT_EQ(seen->find("/? inputs"), std::string::npos) << *seen;
}

}  // namespace
}  // namespace tamsel
