// GetVersionExA: the version of the installation's kernel32.dll, read from the fixed file
// information of its version resource, the way the OS reports its own version. A Wine prefix
// ships one kernel32.dll for every setting, so there the version the prefix is configured to
// report comes first, as Wine answers a program.
#include <cstring>

#include "platform/win32/kernel/kernel.h"
#include "platform/win32/storage/installation.h"
#include "platform/win32/version/fixed_file_version.h"
#include "platform/win32/wine/wine_version.h"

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
  const auto version =
      installation ? win32::ReadFixedFileVersion(installation->system_path + "\\kernel32.dll")
                   : std::nullopt;
  if (!version) {
    return FALSE;
  }
  const DWORD major = version->major;
  const DWORD minor = version->minor;
  lpVersionInformation->dwMajorVersion = major;
  lpVersionInformation->dwMinorVersion = minor;
  if (installation->family == win32::Family::NT) {
    lpVersionInformation->dwBuildNumber = version->build;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  } else {
    // Windows 9x packs major and minor into the build field's high word, so its builds never
    // compare equal to an NT build number.
    lpVersionInformation->dwBuildNumber = (major << 24) | (minor << 16) | version->revision;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
  }
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  return TRUE;
}
