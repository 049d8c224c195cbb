#include "platform/reader/module_loading.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "common/own_file.h"
#include "platform/win32/storage/image_installations.h"

namespace reader {
namespace {

constexpr const char* kNotSupported = "disk images are not supported by this build";

// The module the reader takes, by the rule of common/own_file.h, from the reader's own folder.
std::string ModulePath() {
#if defined(TAMSEL_DISK_MODULE_BUILD_PATH) && defined(TAMSEL_BUILD_TREE) && \
    defined(TAMSEL_DISK_MODULE_FROM_READER) && defined(TAMSEL_DISK_MODULE_INSTALL_PATH)
  return common::FindOwnFile(common::ProgramFolder(),
                             {TAMSEL_BUILD_TREE, TAMSEL_DISK_MODULE_BUILD_PATH,
                              TAMSEL_DISK_MODULE_FROM_READER, TAMSEL_DISK_MODULE_INSTALL_PATH});
#else
  return "";
#endif
}

// The sanitizers' runtimes refuse deep binding, which would bypass their interceptors.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDeepBind = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr int kDeepBind = 0;
#else
constexpr int kDeepBind = RTLD_DEEPBIND;
#endif
#else
constexpr int kDeepBind = RTLD_DEEPBIND;
#endif

// stderr to /dev/null while it lives. The libraries' constructors run inside dlopen, and some
// speak on the user's terminal when they fail (GnuTLS's under a low memory limit) though the
// module works on; stderr comes back after, for what a crash says later. Left alone when no
// descriptor can be had for it.
class QuietStderr {
 public:
  QuietStderr() : saved_(::fcntl(2, F_DUPFD_CLOEXEC, 3)) {
    const int null = saved_ >= 0 ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (null < 0 || ::dup2(null, 2) < 0) {
      Restore();
    }
    if (null >= 0) {
      ::close(null);
    }
  }
  ~QuietStderr() { Restore(); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  void Restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
  }
  int saved_;
};

LoadedModule Load(const std::string& path) {
  if (path.empty() || ::access(path.c_str(), F_OK) != 0) {
    return LoadedModule{nullptr, kNotSupported};
  }
  // Never closed: the drives it hands out live as long as the process.
  // Lazy binding reaches only the module itself: Debian links TSK and its ~45 libraries with
  // BIND_NOW, so their ~21,000 relocations are resolved here whatever the flag. Deep binding
  // resolves them in the module's own libraries first instead of walking every library of the
  // process for each.
  void* module = [&path] {
    const QuietStderr quiet;
    return dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | kDeepBind);
  }();
  if (module == nullptr) {
    // dlerror's text runs "file: what failed: why"; the why is what a user can act on (a
    // memory limit too low, a library missing).
    const char* text = dlerror();
    std::string why = text != nullptr ? text : "";
    if (const std::size_t cut = why.rfind(": "); cut != std::string::npos) {
      why = why.substr(cut + 2);
    }
    return LoadedModule{nullptr,
                        std::string(win32::kCannotLoadModule) + (why.empty() ? "" : ": " + why)};
  }
  using Entry = const disk::ModuleApi* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(module, disk::kEntryName));
  const disk::ModuleApi* api = entry != nullptr ? entry() : nullptr;
  if (api == nullptr || api->abi != disk::kAbi || api->open_image == nullptr) {
    return LoadedModule{nullptr, kNotSupported};
  }
  return LoadedModule{api, {}};
}

}  // namespace

LoadedModule LoadImageModule() {
  return Load(ModulePath());
}

}  // namespace reader
