#include "analysis/component_probe.h"

#include <cstdint>

#include "platform/win32/kernel/kernel.h"

namespace tamsel {

namespace {

constexpr std::uint32_t kNoStamp = 0xFFFFFFFFu;

// The last-write time in local time, packed as MS-DOS date (high word) and time (low word).
std::uint32_t ReadStamp(const std::string& path) {
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return kNoStamp;
  }
  FindClose(search);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kNoStamp;
  }
  FILETIME local{};
  WORD date = 0;
  WORD time = 0;
  if (!FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) ||
      !FileTimeToDosDateTime(&local, &date, &time)) {
    return kNoStamp;
  }
  return (static_cast<std::uint32_t>(date) << 16) | time;
}

// The length in bytes (low 32 bits, as Windows reports it); -1 when the file cannot be opened
// or measured.
std::int32_t ReadSize(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return -1;
  }
  const DWORD size = GetFileSize(file, nullptr);
  CloseHandle(file);
  // INVALID_FILE_SIZE is -1 already; a length of 2 GiB or more wraps as on Windows.
  return static_cast<std::int32_t>(size);
}

}  // namespace

bool ProbeComponent(TInfoVersion& reader, const std::string& path, ComponentGroup group) {
  reader.SetFileName(path);
  if (!reader.ReadVersionInfo()) {
    return false;
  }
  const std::uint32_t stamp = ReadStamp(path);
  const std::int32_t size = ReadSize(path);
  group.Version = reader.FileVersion().substr(0, kMaxVersionText);
  group.Size = size;
  group.Age = stamp;
  return true;
}

}  // namespace tamsel
