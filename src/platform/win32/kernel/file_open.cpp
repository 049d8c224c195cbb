// CreateFileA, GetFileSize and CloseHandle: read-only opens of regular files, nothing else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/win32/host/installation.h"
#include "platform/win32/kernel/handle_table.h"
#include "platform/win32/kernel/kernel.h"
#include "platform/win32/kernel/kernel_testing.h"

namespace {

std::optional<std::string>& FailingPath() {
  static std::optional<std::string> path;
  return path;
}

bool FailsForTest(std::string_view name, const std::filesystem::path& host) {
  const std::optional<std::string>& failing = FailingPath();
  return failing && (name == *failing || win32::ResolvePath(*failing) == host);
}

}  // namespace

namespace win32::testing {

void FailCreateFileFor(std::optional<std::string> path) {
  FailingPath() = std::move(path);
}

}  // namespace win32::testing

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPVOID lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD /*dwFlagsAndAttributes*/, HANDLE hTemplateFile) {
  // Sharing needs nothing: the host takes no locks, and we never write.
  if (lpFileName == nullptr || dwDesiredAccess != GENERIC_READ ||
      dwCreationDisposition != OPEN_EXISTING || lpSecurityAttributes != nullptr ||
      hTemplateFile != nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  const auto host = win32::ResolvePath(lpFileName);
  if (!host || FailsForTest(lpFileName, *host)) {
    return INVALID_HANDLE_VALUE;
  }
  // Look before opening: opening a device node can itself act on the device.
  struct stat info {};
  if (stat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking, so a FIFO swapped in after the look cannot stall the open; fstat then
  // judges what was really opened.
  const int fd = open(host->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return INVALID_HANDLE_VALUE;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return win32::AddHandle({win32::HandleKind::File, fd});
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  const auto entry = win32::LookUpHandle(hFile, win32::HandleKind::File);
  struct stat info {};
  if (!entry || fstat(entry->fd, &info) != 0) {
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (lpFileSizeHigh != nullptr) {
    *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  }
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL CloseHandle(HANDLE hObject) {
  const auto entry = win32::RemoveHandle(hObject, win32::HandleKind::File);
  if (!entry) {
    return FALSE;
  }
  return close(entry->fd) == 0 ? TRUE : FALSE;
}
