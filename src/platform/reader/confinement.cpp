#include "platform/reader/confinement.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "common/ascii.h"

namespace reader {
namespace {

// The Landlock rights by the ABI that brought them; the system headers may be older than the
// kernel, so the values are the kernel's own.
constexpr std::uint64_t kFsAbi1 = (1ULL << 13) - 1;  // execute .. make_sym
constexpr std::uint64_t kFsRefer = 1ULL << 13;       // ABI 2
constexpr std::uint64_t kFsTruncate = 1ULL << 14;    // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;    // ABI 5
constexpr std::uint64_t kFsReadFile = 1ULL << 2;
constexpr std::uint64_t kFsReadDir = 1ULL << 3;
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;         // ABI 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;      // ABI 4
constexpr std::uint64_t kScopeAbstractUnix = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;        // ABI 6
constexpr std::uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

struct RulesetAttr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};

struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

// The reader's CPU time: far above what reading an image's few files costs, so only a parse
// that spins ends here. Idle time is free, so a window kept open keeps its reader.
constexpr rlim_t kCpuSeconds = 30;
constexpr rlim_t kAddressSpace = rlim_t{2} << 30;

// ASan reserves terabytes of address space for its shadow, which any RLIMIT_AS would refuse.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr bool kAddressLimitWorks = !kSanitized;

void LowerLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) {
    return;
  }
  limit.rlim_cur = std::min(limit.rlim_cur, soft);
  limit.rlim_max = std::min(limit.rlim_max, hard);
  limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
  ::setrlimit(resource, &limit);
}

bool AllowBeneath(int ruleset, const std::string& path, std::uint64_t access) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const PathBeneathAttr rule{access, fd};
  const long added = ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
  ::close(fd);
  return added == 0;
}

// The folders the image's parts are looked for in: its own, as named and as resolved (a
// symlinked image's parts lie beside its target or beside the link), and for a VirtualBox
// snapshot, kept in the machine's Snapshots folder, the machine's folder with the base disk.
std::vector<std::string> ImageFolders(const std::string& image_path) {
  namespace fs = std::filesystem;
  std::vector<std::string> folders;
  const auto add = [&folders](const fs::path& folder) {
    folders.push_back(folder.string());
    if (common::EqualsFoldedAscii(folder.filename().string(), "Snapshots") &&
        folder.has_parent_path()) {
      folders.push_back(folder.parent_path().string());
    }
  };
  const fs::path named(image_path);
  add(named.has_parent_path() ? named.parent_path() : fs::path("."));
  std::error_code error;
  const fs::path resolved = fs::canonical(named, error);
  if (!error && resolved.has_parent_path()) {
    add(resolved.parent_path());
  }
  return folders;
}

std::string ConfineFiles(const std::string& image_path, int& abi_out) {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  if (abi < 1) {
    return std::string("no Landlock in this kernel (") + std::strerror(errno) +
           "): it may read any file the user can";
  }
  std::uint64_t fs_rights = kFsAbi1;
  if (abi >= 2)
    fs_rights |= kFsRefer;
  if (abi >= 3)
    fs_rights |= kFsTruncate;
  if (abi >= 5)
    fs_rights |= kFsIoctlDev;
  RulesetAttr attr{fs_rights, abi >= 4 ? kNetBindTcp | kNetConnectTcp : 0,
                   abi >= 6 ? kScopeAbstractUnix | kScopeSignal : 0};
  const std::size_t size = abi >= 6   ? sizeof attr
                           : abi >= 4 ? 2 * sizeof(std::uint64_t)
                                      : sizeof(std::uint64_t);
  const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) {
    return std::string("Landlock refused a ruleset (") + std::strerror(errno) + ")";
  }
  struct stat info {};
  if (::stat(image_path.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
    // A block device is one file: reading it (and asking its size) is all there is.
    AllowBeneath(ruleset, image_path, kFsReadFile | (abi >= 5 ? kFsIoctlDev : 0));
  } else {
    for (const std::string& folder : ImageFolders(image_path)) {
      AllowBeneath(ruleset, folder, kFsReadFile | kFsReadDir);
    }
  }
  const long restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0);
  ::close(ruleset);
  if (restricted != 0) {
    return std::string("Landlock refused to confine (") + std::strerror(errno) + ")";
  }
  abi_out = static_cast<int>(abi);
  return "";
}

// Only what reading needs; anything else fails with EPERM.
std::string FilterCalls() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (filter == nullptr) {
    return "no seccomp filter could be made";
  }
  bool ok = true;
  const auto allow = [&](int call, std::initializer_list<scmp_arg_cmp> args = {}) {
    ok = seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, static_cast<unsigned>(args.size()),
                                args.begin()) == 0 &&
         ok;
  };
  for (const int call :
       {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(preadv2),
        SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat),
        SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(fstatfs),
        SCMP_SYS(statfs), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
        SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getdents64), SCMP_SYS(getcwd),
        SCMP_SYS(fcntl), SCMP_SYS(fadvise64), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise),
        SCMP_SYS(brk), SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
        SCMP_SYS(restart_syscall), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
        SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
        SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid),
        SCMP_SYS(getegid), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(getrandom),
        SCMP_SYS(getrlimit), SCMP_SYS(sysinfo), SCMP_SYS(uname), SCMP_SYS(rt_sigaction),
        SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack), SCMP_SYS(exit),
        SCMP_SYS(exit_group),
        // The image request, and the socket it comes with, arrive after
        // this filter.
        SCMP_SYS(recvmsg),
        // Landlock comes after it too; it can only take rights away.
        SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule),
        SCMP_SYS(landlock_restrict_self)}) {
    allow(call);
  }
  // The sanitizers' runtime tells readable memory by writing it to a pipe (UBSan's vptr check):
  // a test build's only.
  if (kSanitized) {
    allow(SCMP_SYS(pipe));
    allow(SCMP_SYS(pipe2));
  }
  // Opening only for reading.
  // O_TMPFILE by its own bit: the C library's constant carries O_DIRECTORY too, which would
  // refuse listing a folder.
  constexpr scmp_datum_t kTmpFileBit = 020000000;
  constexpr scmp_datum_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | kTmpFileBit;
  allow(SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, kWriting, 0)});
  allow(SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, kWriting, 0)});
  // Memory, never executable: the code was all mapped before this filter.
  allow(SCMP_SYS(mmap), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
  allow(SCMP_SYS(mprotect), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
  // A block device's size and sector size; a terminal check of stderr.
  for (const scmp_datum_t request : {scmp_datum_t{BLKGETSIZE64}, scmp_datum_t{BLKGETSIZE},
                                     scmp_datum_t{BLKSSZGET}, scmp_datum_t{TCGETS}}) {
    allow(SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_EQ, request)});
  }
  // Threads of our own (a library's reader threads), never a new process; clone3's flags
  // cannot be seen, so it is refused as unknown and the C library falls back to clone.
  allow(SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
  ok = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 && ok;
  // Signals to ourselves only (abort); limits read, never raised.
  const auto self = static_cast<scmp_datum_t>(::getpid());
  allow(SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, self)});
  allow(SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, self)});
  allow(SCMP_SYS(prlimit64), {SCMP_A2(SCMP_CMP_EQ, 0)});
  const int loaded = ok ? seccomp_load(filter) : -1;
  seccomp_release(filter);
  if (!ok || loaded != 0) {
    return std::string("no seccomp filter (") + std::strerror(loaded < 0 ? -loaded : EINVAL) +
           "): it may make any system call";
  }
  return "";
}

}  // namespace

std::string Confinement::GapsText() const {
  std::string text;
  for (const std::string& gap : gaps) {
    text += text.empty() ? gap : "; " + gap;
  }
  return text;
}

Confinement ConfineAhead() {
  Confinement result;
  LowerLimit(RLIMIT_CORE, 0, 0);
  LowerLimit(RLIMIT_CPU, kCpuSeconds, kCpuSeconds + 1);
  if (kAddressLimitWorks) {
    LowerLimit(RLIMIT_AS, kAddressSpace, kAddressSpace);
  }
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  if (std::string gap = FilterCalls(); gap.empty()) {
    result.seccomp = true;
  } else {
    result.gaps.push_back(std::move(gap));
  }
  return result;
}

void ConfineFilesTo(const std::string& image_path, Confinement& confinement) {
  if (std::string gap = ConfineFiles(image_path, confinement.landlock_abi); !gap.empty()) {
    confinement.gaps.push_back(std::move(gap));
  }
}

}  // namespace reader
