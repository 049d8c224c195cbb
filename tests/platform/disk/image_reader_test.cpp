// The image reader as a process apart: confined before it parses, its death named and
// contained, and the image libraries mapped in it only. The hooks build of the reader plays
// the subverted or crashing reader.
#include "platform/win32/storage/image_installations.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/win32/storage/installation_name.h"
#include "support/disk/disk_images.h"

extern char** environ;

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::kDemoDir;
using testing::Quoted;
using testing::ScratchDir;
using testing::Sh;

const fs::path kTools = fs::path(TAMSEL_BUILD_DIR) / "tools";
constexpr const char* kCrash = "the image reader crashed (signal 11): damaged or hostile image";

bool KernelHasLandlock() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U) >= 1;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A copy of the demo image in a folder of its own, read by the hooks reader doing `hook`.
class HookedReader : public ::testing::Test {
 protected:
  void Use(const char* hook) {
    image_ = scratch_.path() / "disk.vhd";
    fs::copy_file(kDemoDir / "win98.vhd", image_);
    // A reader of its own name, so that one started for an earlier case is not reused.
    const fs::path reader = scratch_.path() / (std::string("reader-") + hook);
    fs::create_symlink(TAMSEL_IMAGE_READER_HOOKS, reader);
    ::setenv("TAMSEL_IMAGE_READER", reader.c_str(), 1);
    ::setenv("TAMSEL_READER_TEST_HOOK", hook, 1);
  }
  void TearDown() override {
    ::unsetenv("TAMSEL_IMAGE_READER");
    ::unsetenv("TAMSEL_READER_TEST_HOOK");
  }
  std::string Failure() {
    auto found = win32::InstallationsIn(win32::ParseInstallationName(image_.string()));
    return found ? "" : found.error().Message();
  }
  ScratchDir scratch_;
  fs::path image_;
};

struct EscapeCase {
  const char* attempt;  // as the hooks reader names it
  bool by_landlock;     // refused only where the kernel has Landlock
  const char* outcome = "refused";
};

class Escape : public HookedReader, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(Escape, IsRefusedOnceConfined) {
  if (GetParam().by_landlock && !KernelHasLandlock()) {
    GTEST_SKIP() << "this kernel has no Landlock";
  }
  Use("escape");
  const std::string report = Failure();
  EXPECT_NE(report.find(std::string(GetParam().attempt) + ": " + GetParam().outcome),
            std::string::npos)
      << report;
  EXPECT_FALSE(fs::exists(image_.string() + ".written"));
}

INSTANTIATE_TEST_SUITE_P(Reader, Escape,
                         ::testing::Values(EscapeCase{"open /etc/passwd", true},
                                           EscapeCase{"write beside the image", false},
                                           EscapeCase{"connect", false},
                                           EscapeCase{"execve /bin/true", false},
                                           EscapeCase{"list the image's folder", false, "allowed"}),
                         [](const auto& row) {
                           std::string name = row.param.attempt;
                           for (char& c : name) {
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

struct CrashCase {
  const char* name;
  // What the program said, given the image; the parent's own status is checked by its words.
  std::string (*run)(const fs::path& image);
  std::string (*expected)(const fs::path& image);
};

class Crash : public HookedReader, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(Crash, IsNamedByTheParentThatLivesOn) {
  Use("crash");
  const std::string said = GetParam().run(image_);
  EXPECT_NE(said.find(GetParam().expected(image_)), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Crash,
    ::testing::Values(
        CrashCase{"library",
                  [](const fs::path& image) {
                    auto found =
                        win32::InstallationsIn(win32::ParseInstallationName(image.string()));
                    return found ? std::string("found") : found.error().Message();
                  },
                  [](const fs::path& image) { return image.string() + ": " + kCrash; }},
        CrashCase{"report",
                  [](const fs::path& image) {
                    return Sh(Quoted(kTools / "tamsel-report") + " " + Quoted(image));
                  },
                  [](const fs::path& image) {
                    return "tamsel-report: " + image.string() + ": " + kCrash + "\n";
                  }},
        CrashCase{"report_json",
                  [](const fs::path& image) {
                    return Sh(Quoted(kTools / "tamsel-report") + " --json " + Quoted(image));
                  },
                  [](const fs::path&) { return "\"error\":\"" + std::string(kCrash) + "\"}"; }},
        CrashCase{"verinfo",
                  [](const fs::path& image) {
                    return Sh(Quoted(kTools / "tamsel-verinfo") + " " +
                              Quoted(image.string() + ":\\WINDOWS\\SYSTEM\\WSOCK32.DLL"));
                  },
                  [](const fs::path& image) {
                    return "tamsel-verinfo: " + image.string() +
                           ":\\WINDOWS\\SYSTEM\\WSOCK32.DLL: " + kCrash + "\n";
                  }},
        CrashCase{"window",
                  [](const fs::path& image) {
                    const std::string window = TAMSEL_UI_PROGRAM;
                    return window.empty()
                               ? std::string("no window in this build")
                               : Sh("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                    Quoted(window) + " " + Quoted(image) +
                                    " 2>&1; [ $? -eq 2 ] && echo status 2 && false");
                  },
                  [](const fs::path& image) {
                    return std::string(TAMSEL_UI_PROGRAM).empty()
                               ? std::string("no window in this build")
                               : "tamsel: " + image.string() + ": " + kCrash + "\nstatus 2\n";
                  }}),
    [](const auto& row) { return std::string(row.param.name); });

// An answer that does not hold what it promises ends the reader: the program believes none of
// it and says the image is hostile, rather than building volumes out of it.
TEST_F(HookedReader, DamagedAnswerEndsTheReaderAndIsNamed) {
  Use("lie");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Failure(),
            image_.string() + ": the image reader crashed (signal 9): damaged or hostile image");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

std::vector<pid_t> ChildrenOf(pid_t pid);

// Each of `pids` has exited (a zombie or reaped).
bool AllEnded(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t state = stat.rfind(") ");
    if (state != std::string::npos && stat.size() > state + 2 && stat[state + 2] != 'Z') {
      return false;
    }
  }
  return true;
}

// An image's crash costs that image only: the reader that forked its child lives on and
// serves the next image, with a fresh child.
TEST_F(HookedReader, CrashedImageLeavesTheReaderServingTheNext) {
  Use("crash");
  const std::string crashed = image_.string() + ": " + kCrash;
  EXPECT_EQ(Failure(), crashed);
  const std::vector<pid_t> readers = ChildrenOf(::getpid());
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_EQ(Failure(), crashed);
  EXPECT_EQ(ChildrenOf(::getpid()), readers);
}

// Each image's child is asked for ahead, while the image before is read: one that has died
// in between is replaced, and ended children are reaped rather than kept.
TEST_F(HookedReader, SpareChildIsReplacedWhenItDiedAndEndedOnesAreReaped) {
  Use("none");
  // A spare is kept from the second image on.
  ASSERT_EQ(Failure(), "");
  ASSERT_EQ(Failure(), "");
  const std::vector<pid_t> readers = ChildrenOf(::getpid());
  ASSERT_EQ(readers.size(), 1u);
  const std::vector<pid_t> spares = ChildrenOf(readers.front());
  ASSERT_FALSE(spares.empty());
  for (const pid_t child : spares) {
    ::kill(child, SIGKILL);
  }
  // Gone for good (its socket closed), not only told to go.
  for (int tries = 0; tries < 200 && !AllEnded(spares); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Failure(), "");
  for (int image = 0; image < 40; ++image) {
    ASSERT_EQ(Failure(), "") << image;
  }
  // The spare, and the last ended ones still being torn down; never one per image.
  EXPECT_LE(ChildrenOf(readers.front()).size(), 4u);
  EXPECT_EQ(ChildrenOf(::getpid()), readers);
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; in >> child;) {
    children.push_back(child);
  }
  return children;
}

std::string MapsOf(pid_t pid) {
  return ReadText("/proc/" + std::to_string(pid) + "/maps");
}

// The window on an image maps none of the image libraries; its reader maps them all (which
// shows the look finds them where they are).
TEST(ImageReaderProcess, WindowOnAnImageMapsNoImageLibrary) {
  const std::string window = TAMSEL_UI_PROGRAM;
  if (window.empty()) {
    GTEST_SKIP() << "no window in this build";
  }
  const std::string image = (kDemoDir / "win98.vhd").string();
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("WINDIR=") &&
        !std::string_view(*e).starts_with("QT_QPA_PLATFORM=")) {
      env_text.emplace_back(*e);
    }
  }
  env_text.emplace_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> env;
  for (std::string& text : env_text) {
    env.push_back(text.data());
  }
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(window.c_str()), const_cast<char*>(image.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, window.c_str(), nullptr, nullptr, argv, env.data()), 0);
  std::string reader_maps;
  std::string window_maps;
  for (int tries = 0; tries < 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window_maps = MapsOf(pid);
    // Shown: the status bar's font is mapped once the form is up and analysed.
    const std::vector<pid_t> children = ChildrenOf(pid);
    if (!children.empty()) {
      reader_maps = MapsOf(children.front());
    }
    if (reader_maps.find("libtsk") != std::string::npos &&
        window_maps.find("libQt6Widgets") != std::string::npos && tries > 10) {
      break;
    }
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_NE(reader_maps.find("libtsk"), std::string::npos);
  for (const char* library : {"libtsk", "libqcow", "libtamsel-disk", "libewf", "libvmdk"}) {
    EXPECT_EQ(window_maps.find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace tamsel
