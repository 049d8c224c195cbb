// GetWindowsDirectoryA and GetSystemDirectoryA over the current installation.
#include <cstring>
#include <string>

#include "platform/win32/kernel/kernel.h"
#include "platform/win32/storage/installation.h"

namespace {

// Win32's convention for both calls: the length without the NUL when the text fits, else the
// size needed with the NUL and the buffer untouched.
UINT CopyDirectory(const std::string& text, LPSTR buffer, UINT size) {
  const auto length = static_cast<UINT>(text.size());
  if (buffer == nullptr || size <= length) {
    return length + 1;
  }
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return length;
}

}  // namespace

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  const auto& installation = win32::CurrentInstallation();
  return installation ? CopyDirectory(installation->windows_path, lpBuffer, uSize) : 0;
}

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  const auto& installation = win32::CurrentInstallation();
  return installation ? CopyDirectory(installation->system_path, lpBuffer, uSize) : 0;
}
