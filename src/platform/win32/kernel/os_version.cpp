// GetVersionExA: the version of the installation's kernel32.dll, read from the fixed file
// information of its version resource, the way the OS reports its own version. A Wine prefix
// ships one kernel32.dll for every setting, so there the version the prefix is configured to
// report comes first, as Wine answers a program.
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/kernel/kernel.h"
#include "platform/win32/storage/installation.h"
#include "platform/win32/version/winver.h"
#include "platform/win32/wine/wine_version.h"

namespace {

struct FileVersion {
  DWORD ms = 0;
  DWORD ls = 0;
};

// dwFileVersionMS and dwFileVersionLS sit at offsets 8 and 12 of VS_FIXEDFILEINFO.
constexpr UINT kFixedFileInfoSize = 52;

bool ReadFileVersion(const std::string& path, FileVersion& version) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) {
    return false;
  }
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) {
    return false;
  }
  LPVOID fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", &fixed, &length) || fixed == nullptr ||
      length < kFixedFileInfoSize) {
    return false;
  }
  std::memcpy(&version.ms, static_cast<const unsigned char*>(fixed) + 8, sizeof version.ms);
  std::memcpy(&version.ls, static_cast<const unsigned char*>(fixed) + 12, sizeof version.ls);
  return true;
}

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
  if (lpVersionInformation == nullptr ||
      lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    return FALSE;
  }
  const auto& installation = win32::CurrentInstallation();
  if (installation && installation->wine_prefix) {
    if (const auto configured = win32::ReadConfiguredVersion(*installation->wine_prefix)) {
      const win32::WindowsVersion told = win32::WithoutManifest(*configured);
      lpVersionInformation->dwMajorVersion = told.major;
      lpVersionInformation->dwMinorVersion = told.minor;
      lpVersionInformation->dwBuildNumber = told.build;
      lpVersionInformation->dwPlatformId = told.platform;
      std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
      told.csd.copy(lpVersionInformation->szCSDVersion,
                    sizeof lpVersionInformation->szCSDVersion - 1);
      return TRUE;
    }
  }
  FileVersion version;
  if (!installation || !ReadFileVersion(installation->system_path + "\\kernel32.dll", version)) {
    return FALSE;
  }
  const DWORD major = version.ms >> 16;
  const DWORD minor = version.ms & 0xFFFFu;
  lpVersionInformation->dwMajorVersion = major;
  lpVersionInformation->dwMinorVersion = minor;
  if (installation->family == win32::Family::NT) {
    lpVersionInformation->dwBuildNumber = version.ls >> 16;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  } else {
    // Windows 9x packs major and minor into the build field's high word, so its builds never
    // compare equal to an NT build number.
    lpVersionInformation->dwBuildNumber = (major << 24) | (minor << 16) | (version.ls & 0xFFFFu);
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  }
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  return TRUE;
}
