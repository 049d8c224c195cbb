/*
 * Runs the whole analysis over installation trees written to disk and checks the texts it ends
 * with. A typical test writes a kernel32 whose version selects the operating system row, adds
 * Winsock and RASAPI32 candidates, puts the tree in use and only then starts the run. Candidates
 * are probed in a fixed order; the first that succeeds fills its group of the results, and the OS
 * version and group sizes then decide the display texts. Some tests run an AnalysisSession, while
 * those that must see which paths were tried call RunAnalysis with RecordingProbes.
 */
#include "analysis/analysis_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "analysis/analysis_session.h"
#include "analysis/component_probe.h"
#include "analysis/text_display.h"
#include "support/install_tree.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using tamsel::testing::InstallTree;
using tamsel::testing::kDefaultDate;
using tamsel::testing::Ne;
using tamsel::testing::Pe;
using tamsel::testing::PeWithoutVersion;

// Gathers the three classified texts so that a test can state its expectation as one braced list,
// in the order OS, Winsock, DUN.
struct Texts {
  std::string os, winsock, dun;
};

Texts Shown(const AnalysisDisplay& display) {
  return {display.FieldText(DisplayField::OS), display.FieldText(DisplayField::Winsock),
          display.FieldText(DisplayField::Dun)};
}

// The checks are non-fatal, so one failing run reports each text that differs. The status text is
// held to kBanner here too, which spares the callers from listing it.
void ExpectTexts(const AnalysisDisplay& display, const Texts& expected) {
  const Texts got = Shown(display);
  EXPECT_EQ(got.os, expected.os);
  EXPECT_EQ(got.winsock, expected.winsock);
  EXPECT_EQ(got.dun, expected.dun);
  EXPECT_EQ(display.StatusText(), kBanner);
}

// The head has to bring its own trailing blank: "unknown (ras 150000 " gets the date and the
// closing bracket appended directly.
std::string Dated(const std::string& head) {
  return head + kDefaultDate + ")";
}

// Probes that delegate to the real one and record every path they were handed, in order.
struct RecordingProbes : ComponentProbes {
  TInfoVersion reader{nullptr};
  // Both probe methods fill groups of this object, so a test must pass the same one to
  // RunAnalysis; otherwise the classification would read values the probes never touched.
  _tamsel results;
  std::vector<std::string> winsock_paths, dun_paths;

  bool ProbeWinsock(const std::string& path) override {
    // Recorded before the probe runs, so candidates that fail appear in the list as well.
    winsock_paths.push_back(path);
    return ProbeComponent(reader, path, WinsockGroup(results));
  }
  bool ProbeDun(const std::string& path) override {
    dun_paths.push_back(path);
    return ProbeComponent(reader, path, DunGroup(results));
  }
};

// Names parameterised cases after their `name` field.
struct CaseName {
  // Templated on the case type so that one functor names the OsCase, OrderCase and HostileCase
  // suites. GoogleTest accepts only letters, digits and underscores in these names and needs them
  // unique within a suite, so a new row's name has to follow that.
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// gtest prints a failing case by its name, not as a byte dump.
template <class Case>
requires requires(const Case& c) {
  // Limits the overload to types with a `name` member, so that strings, path lists and other
  // printed values keep gtest's own output.
  c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class AnalysisRunTest : public ::testing::Test {
 protected:
  // Unknown entries end in a formatted date that is compared with kDefaultDate, so time and locale
  // are pinned before each test body.
  void SetUp() override { tamsel::testing::PinTimeAndLocale(); }
};

// --- classification rows, each over a whole installation tree ---

struct OsCase {
  const char* name;
  InstallTree::Kind kind;
  // The four parts of the kernel32 file version. The build that matters sits in the third part in
  // the NT rows (1381) and in the fourth in the Win9x rows (950).
  std::uint16_t kernel[4];
  std::int32_t winsock_size;
  std::int32_t dun_size;
  // "OSV", "WV" and "DUN" are the texts a field still shows when the classification sets nothing
  // for it.
  Texts expected;
};

class OsRowTest : public AnalysisRunTest, public ::testing::WithParamInterface<OsCase> {};

TEST_P(OsRowTest, ClassifiesTheInstallation) {
  const OsCase& c = GetParam();
  InstallTree tree(c.kind);
  tree.Kernel32(c.kernel[0], c.kernel[1], c.kernel[2], c.kernel[3]);
  // The size is written twice, as part of the version string and as the real file size, which is
  // why an unknown entry reads "ws 50000 50000": version first, then measured size.
  InstallTree::Write(tree.SystemDir() / "WS2_32.DLL", Pe("ws " + std::to_string(c.winsock_size),
                                                         static_cast<std::size_t>(c.winsock_size)));
  // The mixed-case names here differ from the lower-case names the analysis probes, so these rows
  // also depend on lookup that ignores case.
  InstallTree::Write(tree.SystemDir() / "RasApi32.Dll",
                     Pe("ras", static_cast<std::size_t>(c.dun_size)));
  tree.Use();
  AnalysisSession session;
  session.Run();
  ExpectTexts(session.Display(), c.expected);
}

// The same size means different things per system: 55808 is "2.2 Release" on Windows 95 but plain
// "unknown" on NT 4, and 59664 is "2.0" on NT 4 but an unknown entry under major 5. The Windows 98
// row uses sizes found in no other row, to show that its texts do not depend on them.
INSTANTIATE_TEST_SUITE_P(Rows, OsRowTest,
                         ::testing::Values(OsCase{"Windows95",
                                                  InstallTree::Kind::Win9x,
                                                  {4, 0, 0, 950},
                                                  55808,
                                                  184320,
                                                  {"Windows95", "2.2 Release", "1.2b"}},
                                           OsCase{"Windows95UnknownSizes",
                                                  InstallTree::Kind::Win9x,
                                                  {4, 0, 0, 1111},
                                                  50000,
                                                  150000,
                                                  {"Windows95", Dated("unknown (ws 50000 50000 "),
                                                   Dated("unknown (ras 150000 ")}},
                                           OsCase{"NT4Winsock2",
                                                  InstallTree::Kind::NT,
                                                  {4, 0, 1381, 4},
                                                  59664,
                                                  99600,
                                                  {"WindowsNT", "2.0", "NT"}},
                                           OsCase{"NT4OtherWinsockIsPlainUnknown",
                                                  InstallTree::Kind::NT,
                                                  {4, 0, 1381, 4},
                                                  55808,
                                                  99600,
                                                  {"WindowsNT", "unknown", "NT"}},
                                           OsCase{"NTFamilyOtherBuildCountsAs95",
                                                  InstallTree::Kind::NT,
                                                  {4, 0, 1380, 1},
                                                  42080,
                                                  147456,
                                                  {"Windows95", "1.1", "1.0"}},
                                           OsCase{"Windows98FixedTexts",
                                                  InstallTree::Kind::Win9x,
                                                  {4, 10, 0, 1998},
                                                  12345,
                                                  6789,
                                                  {"Windows98", "2.2", "Win98"}},
                                           OsCase{"Major5KeepsOsFieldShowsUnknownEntries",
                                                  InstallTree::Kind::NT,
                                                  {5, 0, 2195, 1},
                                                  59664,
                                                  174080,
                                                  {"OSV", Dated("unknown (ws 59664 59664 "),
                                                   Dated("unknown (ras 174080 ")}},
                                           OsCase{"Minor3SetsNothing",
                                                  InstallTree::Kind::Win9x,
                                                  {4, 3, 0, 1},
                                                  42080,
                                                  174080,
                                                  {"OSV", "WV", "DUN"}}),
                         CaseName());

// Without kernel32 the version record stays zero, so no OS text is set, yet the candidates are
// still probed. The size 42080 would be "1.1" on Windows 95; here it only yields an unknown entry.
// No RASAPI32 exists, so that group shows its start values: empty version, size 0, no date.
TEST_F(AnalysisRunTest, MissingKernelLeavesOsUnsetAndShowsUnknownEntries) {
  InstallTree tree;
  InstallTree::Write(tree.SystemDir() / "WINSOCK.DLL", Ne("4.00.950", 42080));
  tree.Use();
  AnalysisSession session;
  session.Run();
  EXPECT_EQ(session.OsVersion().dwMajorVersion, 0u);
  ExpectTexts(session.Display(), {"OSV", Dated("unknown (4.00.950 42080 "), "unknown ( 0 ?)"});
}

// --- candidate order ---

struct OrderCase {
  const char* name;
  std::vector<std::string> versioned;    // relative to the Windows directory
  std::vector<std::string> versionless;  // relative to the Windows directory
  std::vector<std::string> winsock_probed;
  std::vector<std::string> dun_probed;
  // Each versioned file carries its own relative path as its version string, so this text tells
  // exactly which file filled the Winsock group. It is empty when none did.
  std::string winsock_text;
};

class CandidateOrderTest : public AnalysisRunTest,
                           public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CandidateOrderTest, ProbesInOrderAndStopsAtTheFirstSuccess) {
  const OrderCase& c = GetParam();
  InstallTree tree;
  // The version is the same for all cases, because only the candidate files should influence the
  // result.
  tree.Kernel32(4, 0, 0, 950);
  for (const std::string& file : c.versioned) {
    InstallTree::Write(tree.WindowsDir() / file, Pe(file));
  }
  // These files exist but carry no version information, so probing them must fail and the search
  // must go on to the next candidate.
  for (const std::string& file : c.versionless) {
    InstallTree::Write(tree.WindowsDir() / file, PeWithoutVersion());
  }
  tree.Use();
  RecordingProbes probes;
  TextDisplay display;
  RunAnalysis(display, probes, probes.results);
  const std::string sys = "C:\\WINDOWS\\SYSTEM";
  const std::string win = "C:\\WINDOWS";
  std::vector<std::string> winsock_expected, dun_expected;
  // Expands the shorthand by keeping everything from the backslash on: "S\winsock.dll" becomes
  // "C:\WINDOWS\SYSTEM\winsock.dll", and "W\winsock.dll" becomes "C:\WINDOWS\winsock.dll".
  for (const std::string& p : c.winsock_probed) {
    winsock_expected.push_back((p[0] == 'S' ? sys : win) + p.substr(p.find('\\')));
  }
  for (const std::string& p : c.dun_probed) {
    dun_expected.push_back((p[0] == 'S' ? sys : win) + p.substr(p.find('\\')));
  }
  // Comparing whole lists checks order and stopping together: a probe made after the first success
  // would add an extra entry.
  EXPECT_EQ(probes.winsock_paths, winsock_expected);
  EXPECT_EQ(probes.dun_paths, dun_expected);
  EXPECT_EQ(probes.results.WinsockVersion, c.winsock_text);
}

// Probed paths are written "S\name" (system directory) or "W\name" (Windows directory).
INSTANTIATE_TEST_SUITE_P(
    Cases, CandidateOrderTest,
    ::testing::Values(
        OrderCase{"NothingFoundTriesAllSix",
                  {},
                  {},
                  {"S\\ws2_32.dll", "S\\winsock.dll", "W\\ws2_32.dll", "W\\winsock.dll"},
                  {"S\\rasapi32.dll", "W\\rasapi32.dll"},
                  ""},
        OrderCase{"Ws2_32BeatsWinsockInTheSameDirectory",
                  {"SYSTEM/WS2_32.DLL", "SYSTEM/WINSOCK.DLL", "RASAPI32.DLL"},
                  {},
                  {"S\\ws2_32.dll"},
                  {"S\\rasapi32.dll", "W\\rasapi32.dll"},
                  "SYSTEM/WS2_32.DLL"},
        OrderCase{"VersionlessWs2_32LosesToWinsock",
                  {"SYSTEM/Winsock.dll", "SYSTEM/RASAPI32.DLL"},
                  {"SYSTEM/Ws2_32.dll"},
                  {"S\\ws2_32.dll", "S\\winsock.dll"},
                  {"S\\rasapi32.dll"},
                  "SYSTEM/Winsock.dll"},
        OrderCase{"SystemWinsockBeatsWindowsWs2_32",
                  {"SYSTEM/WINSOCK.DLL", "WS2_32.DLL"},
                  {},
                  {"S\\ws2_32.dll", "S\\winsock.dll"},
                  {"S\\rasapi32.dll", "W\\rasapi32.dll"},
                  "SYSTEM/WINSOCK.DLL"},
        OrderCase{"WindowsDirectoryOnlyWhenTheSystemDirectoryHasNone",
                  {"winsock.dll", "RasApi32.dll"},
                  {"SYSTEM/ws2_32.dll", "SYSTEM/winsock.dll", "ws2_32.dll"},
                  {"S\\ws2_32.dll", "S\\winsock.dll", "W\\ws2_32.dll", "W\\winsock.dll"},
                  {"S\\rasapi32.dll", "W\\rasapi32.dll"},
                  "winsock.dll"}),
    CaseName());

// --- groups no candidate fills ---

TEST_F(AnalysisRunTest, Windows95WithoutDunShowsTheStartValues) {
  // RASAPI32 is absent from both directories, so the DUN group is never filled, while 42080 still
  // classifies Winsock as "1.1".
  InstallTree tree;
  tree.Kernel32(4, 0, 0, 950);
  InstallTree::Write(tree.SystemDir() / "WINSOCK.DLL", Ne("4.00.950", 42080));
  tree.Use();
  AnalysisSession session;
  session.Run();
  ExpectTexts(session.Display(), {"Windows95", "1.1", "unknown ( 0 ?)"});
  // The path is an empty optional rather than an empty string when no candidate succeeded.
  EXPECT_FALSE(session.DunPath().has_value());
}

// One session is run twice over a tree that changes in between. A group whose candidates all fail
// the second time must keep its earlier values and path, while a group that is found again is
// overwritten.
TEST_F(AnalysisRunTest, SecondRunKeepsTheValuesOfGroupsItCannotFill) {
  InstallTree tree;
  tree.Kernel32(4, 0, 0, 950);
  InstallTree::Write(tree.SystemDir() / "WINSOCK.DLL", Ne("4.00.950", 42080));
  InstallTree::Write(tree.SystemDir() / "RASAPI32.DLL", Pe("4.00.950", 100000));
  tree.Use();
  AnalysisSession session;
  session.Run();
  // 100000 is not a known size, so the entry spells out version, size and date. That makes it easy
  // to see whether the second run kept all three.
  const std::string dun_entry = Dated("unknown (4.00.950 100000 ");
  ExpectTexts(session.Display(), {"Windows95", "1.1", dun_entry});

  fs::remove(tree.SystemDir() / "RASAPI32.DLL");
  // 42480 also classifies as "1.1", so the displayed text cannot prove that the file was read
  // again; the version string checked below does.
  InstallTree::Write(tree.SystemDir() / "WINSOCK.DLL", Ne("4.00.1111", 42480));
  session.Run();
  ExpectTexts(session.Display(), {"Windows95", "1.1", dun_entry});
  EXPECT_EQ(session.Results().WinsockVersion, "4.00.1111");
  // Still names the file removed above, because the path is kept together with the values of its
  // group.
  EXPECT_EQ(session.DunPath(), "C:\\WINDOWS\\SYSTEM\\rasapi32.dll");
}

// --- Wine prefixes: the configured OS, and SYSTEM32 as a 32-bit program reads it ---

// A prefix as Wine lays it out: drive_c/windows/system32 with Wine's one kernel32.dll, and
// system.reg beside drive_c.
struct WinePrefix {
  explicit WinePrefix(const std::string& system_reg) : tree(InstallTree::Kind::NT, "windows") {
    // The file version is 10.0 in each prefix, so a test that expects another system depends on
    // system.reg being read in preference to it.
    tree.Kernel32(10, 0, 18362, 1350);
    InstallTree::Write(Root() / "system.reg", build::Bytes(system_reg.begin(), system_reg.end()));
  }
  // Two levels up from the Windows directory: from <root>/drive_c/windows to <root>, where
  // system.reg belongs.
  fs::path Root() const { return tree.WindowsDir().parent_path().parent_path(); }
  InstallTree tree;
};

// Builds the registry text: header, #arch line, blank line, then the keys. Key paths need four
// backslashes in the C++ source, because the file itself holds two between path parts.
std::string WineSystemReg(const std::string& arch, const std::string& keys) {
  return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=" + arch + "\n\n" +
         keys;
}

// The expected build number packs the configured version 4.10.2222: 4 is 0x04, 10 is 0x0A and 2222
// is 0x08AE, giving 0x040A08AE. The file sizes match no table entry, which does not matter because
// the Windows 98 texts are fixed.
TEST_F(AnalysisRunTest, AWinePrefixSetToWindows98IsClassifiedAsWindows98) {
  WinePrefix prefix(WineSystemReg(
      "win32",
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1703245721\n"
      "#time=1d9359a2a5b0b4e\n\"SubVersionNumber\"=\" A \"\n\"VersionNumber\"=\"4.10.2222\"\n"));
  InstallTree::Write(prefix.tree.SystemDir() / "ws2_32.dll", Pe("ws", 12345));
  InstallTree::Write(prefix.tree.SystemDir() / "rasapi32.dll", Pe("ras", 6789));
  prefix.tree.Use();
  AnalysisSession session;
  session.Run();
  EXPECT_EQ(session.OsVersion().dwBuildNumber, 0x040A08AEu);
  ExpectTexts(session.Display(), {"Windows98", "2.2", "Win98"});
}

TEST_F(AnalysisRunTest, A64BitPrefixReportsTheSysWow64Files) {
  // The same values are written under the plain key and under Wow6432Node, so the result does not
  // hinge on which of the two is read.
  const std::string nt_values =
      "#time=1d9359a2a5b0b4e\n\"CurrentBuild\"=\"18362\"\n\"CurrentBuildNumber\"=\"18362\"\n"
      "\"CurrentMajorVersionNumber\"=dword:0000000a\n"
      "\"CurrentMinorVersionNumber\"=dword:00000000\n\"CurrentVersion\"=\"6.3\"\n";
  WinePrefix prefix(WineSystemReg(
      "win64", "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1703245721\n" + nt_values +
                   "\n[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] "
                   "1703245721\n" +
                   nt_values));
  // Both directories get a full set of candidates with different version strings and sizes, so the
  // displayed entry reveals which directory was read.
  const fs::path wow64 = prefix.tree.WindowsDir() / "syswow64";
  InstallTree::Write(prefix.tree.SystemDir() / "ws2_32.dll", Pe("ws 64-bit", 758210));
  InstallTree::Write(wow64 / "ws2_32.dll", Pe("ws 32-bit", 625111));
  InstallTree::Write(prefix.tree.SystemDir() / "rasapi32.dll", Pe("ras 64-bit", 200000));
  InstallTree::Write(wow64 / "rasapi32.dll", Pe("ras 32-bit", 150000));
  prefix.tree.Use();
  AnalysisSession session;
  session.Run();
  // Windows 10 as a program without a compatibility manifest is told it.
  EXPECT_EQ(session.OsVersion().dwMajorVersion, 6u);
  EXPECT_EQ(session.OsVersion().dwMinorVersion, 2u);
  EXPECT_EQ(session.OsVersion().dwBuildNumber, 9200u);
  // Major version 6 has no OS text, so "OSV" stays and both groups appear as unknown entries
  // carrying the syswow64 versions and sizes.
  ExpectTexts(session.Display(),
              {"OSV", Dated("unknown (ws 32-bit 625111 "), Dated("unknown (ras 32-bit 150000 ")});
  EXPECT_EQ(session.Results().WinsockSize, 625111);
}

// --- directories the platform cannot give ---

TEST_F(AnalysisRunTest, NoInstallationProbesNothing) {
  // With no installation there are no directories to build candidate paths from, so neither probe
  // may be called and both groups keep their start values.
  win32::UseInstallation(std::nullopt);
  RecordingProbes probes;
  TextDisplay display;
  const OSVERSIONINFOA version = RunAnalysis(display, probes, probes.results);
  EXPECT_TRUE(probes.winsock_paths.empty());
  EXPECT_TRUE(probes.dun_paths.empty());
  EXPECT_EQ(version.dwMajorVersion, 0u);
  ExpectTexts(display, {"OSV", "unknown ( 0 ?)", "unknown ( 0 ?)"});
}

// A directory path is usable up to 127 characters. "C:\" plus 117 characters is 120, and "\SYSTEM"
// adds 7 for exactly 127; one more makes the system path 128, and it is skipped. The Windows path
// itself reaches 127 with a name of 124 and is skipped at 125.
TEST_F(AnalysisRunTest, DirectoriesOf128CharactersOrMoreAreSkipped) {
  const struct {
    const char* name;
    std::size_t windows_name_length;  // "C:\" + name; the system path adds "\SYSTEM"
    std::vector<std::string> winsock_probed;
  } cases[] = {
      {"both fit (127-character system path)",
       117,
       {"\\SYSTEM\\ws2_32.dll", "\\SYSTEM\\winsock.dll"}},
      {"system path of 128 is skipped", 118, {"\\ws2_32.dll"}},
      {"Windows path of 127 still used", 124, {"\\ws2_32.dll"}},
      {"Windows path of 128 skipped too", 125, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree(InstallTree::Kind::Win9x, std::string(c.windows_name_length, 'W'));
    tree.Kernel32(4, 0, 0, 950);
    // Each directory holds a different library, so the probed list shows where the search went:
    // two probes end at the system WINSOCK.DLL, and one probe finds WS2_32.DLL when the system
    // directory is skipped.
    InstallTree::Write(tree.SystemDir() / "WINSOCK.DLL", Ne("system", 42080));
    InstallTree::Write(tree.WindowsDir() / "WS2_32.DLL", Pe("windows", 55808));
    tree.Use();
    RecordingProbes probes;
    TextDisplay display;
    RunAnalysis(display, probes, probes.results);
    std::vector<std::string> expected;
    for (const std::string& p : c.winsock_probed) {
      expected.push_back(tree.WindowsPath() + p);
    }
    EXPECT_EQ(probes.winsock_paths, expected);
    // The length limit applies to the candidate directories only; the OS is still recognised when
    // both of them are skipped.
    EXPECT_EQ(display.FieldText(DisplayField::OS), "Windows95");
  }
}

// --- hostile candidates ---

enum class Hostile { Fifo, Directory, DevZeroLink, Empty, LinkLoop, DanglingLink };

// Returns void because ASSERT_EQ leaves the function with a plain return on failure.
void MakeHostile(const fs::path& path, Hostile kind) {
  switch (kind) {
    case Hostile::Fifo:
      // Opening a FIFO for reading normally blocks until a writer appears, and no test opens one.
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case Hostile::Directory:
      fs::create_directory(path);
      break;
    case Hostile::DevZeroLink:
      // Reading through this link never reaches an end of file, so reading to the end would not
      // finish.
      fs::create_symlink("/dev/zero", path);
      break;
    case Hostile::Empty:
      InstallTree::Write(path, {});
      break;
    case Hostile::LinkLoop:
      // Two relative links point at each other, so resolving either one fails. Relative targets
      // are looked up in the link's own directory, which is why only the file name is used.
      fs::create_symlink(path.filename().string() + ".loop", path);
      fs::create_symlink(path.filename(), path.string() + ".loop");
      break;
    case Hostile::DanglingLink:
      fs::create_symlink("nowhere.dll", path);
      break;
  }
}

struct HostileCase {
  const char* name;
  Hostile kind;
};

class HostileCandidateTest : public AnalysisRunTest,
                             public ::testing::WithParamInterface<HostileCase> {};

// The first candidate of each group is unusable and a good one comes later: winsock.dll in the
// same directory, and rasapi32.dll in the Windows directory. The paths checked at the end confirm
// that the search moved on to them.
TEST_P(HostileCandidateTest, IsPassedOverAtOnce) {
  InstallTree tree;
  tree.Kernel32(4, 0, 0, 950);
  MakeHostile(tree.SystemDir() / "ws2_32.dll", GetParam().kind);
  InstallTree::Write(tree.SystemDir() / "WINSOCK.DLL", Ne("4.00.950", 42080));
  MakeHostile(tree.SystemDir() / "rasapi32.dll", GetParam().kind);
  InstallTree::Write(tree.WindowsDir() / "RASAPI32.DLL", Pe("4.00.950", 174080));
  tree.Use();
  // The interval covers both building the session and running it, on a clock that does not jump
  // when the system time is changed.
  const auto start = std::chrono::steady_clock::now();
  AnalysisSession session;
  session.Run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ExpectTexts(session.Display(), {"Windows95", "1.1", "1.1"});
  EXPECT_EQ(session.WinsockPath(), "C:\\WINDOWS\\SYSTEM\\winsock.dll");
  EXPECT_EQ(session.DunPath(), "C:\\WINDOWS\\rasapi32.dll");
}

TEST_P(HostileCandidateTest, InEveryPlaceLeavesTheStartValues) {
  InstallTree tree;
  tree.Kernel32(4, 0, 0, 950);
  // Fills all six candidate places, so every probe fails. The start values must come through
  // untouched, which also rules out a failed probe leaving a partial version or size behind.
  for (const fs::path& dir : {tree.SystemDir(), tree.WindowsDir()}) {
    for (const char* name : {"ws2_32.dll", "winsock.dll", "rasapi32.dll"}) {
      MakeHostile(dir / name, GetParam().kind);
    }
  }
  tree.Use();
  AnalysisSession session;
  session.Run();
  ExpectTexts(session.Display(), {"Windows95", "unknown ( 0 ?)", "unknown ( 0 ?)"});
}

// Both test bodies run for each kind, so adding a row here adds two tests.
INSTANTIATE_TEST_SUITE_P(Kinds, HostileCandidateTest,
                         ::testing::Values(HostileCase{"Fifo", Hostile::Fifo},
                                           HostileCase{"Directory", Hostile::Directory},
                                           HostileCase{"LinkToDevZero", Hostile::DevZeroLink},
                                           HostileCase{"EmptyFile", Hostile::Empty},
                                           HostileCase{"LinkLoop", Hostile::LinkLoop},
                                           HostileCase{"DanglingLink", Hostile::DanglingLink}),
                         CaseName());

}  // namespace
}  // namespace tamsel
