// FindFirstFileA and FindClose for one path without wildcards: the entry's attributes, times,
// size and name, read with one statx. A search holds nothing open.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/host/installation.h"
#include "platform/win32/kernel/file_time.h"
#include "platform/win32/kernel/handle_table.h"
#include "platform/win32/kernel/kernel.h"

namespace {

FILETIME FileTimeOf(const statx_timestamp& stamp) {
  // Out of FILETIME's range (before 1601) reads as its start.
  return win32::FileTimeFromHost({stamp.tv_sec, stamp.tv_nsec}).value_or(FILETIME{0, 0});
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    return INVALID_HANDLE_VALUE;
  }
  const std::string_view name(lpFileName);
  // Windows names cannot hold these; taking them literally would find what Windows never does.
  if (name.find_first_of("*?") != std::string_view::npos) {
    return INVALID_HANDLE_VALUE;
  }
  const auto host = win32::ResolvePath(name);
  if (!host) {
    return INVALID_HANDLE_VALUE;
  }
  struct statx info {};
  if (statx(AT_FDCWD, host->c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
            &info) != 0) {
    return INVALID_HANDLE_VALUE;
  }

  WIN32_FIND_DATAA data{};
  const bool directory = S_ISDIR(info.stx_mode);
  if (directory) {
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  } else if ((info.stx_mode & 0222) == 0) {
    data.dwFileAttributes = FILE_ATTRIBUTE_READONLY;
  } else {
    data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  data.ftLastWriteTime = FileTimeOf(info.stx_mtime);
  data.ftLastAccessTime = FileTimeOf(info.stx_atime);
  // Not every file system records a birth time; Windows file systems without one report the
  // last write.
  data.ftCreationTime =
      (info.stx_mask & STATX_BTIME) != 0 ? FileTimeOf(info.stx_btime) : data.ftLastWriteTime;
  if (!directory) {
    data.nFileSizeHigh = static_cast<DWORD>(info.stx_size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(info.stx_size & 0xFFFFFFFFu);
  }
  const std::string file_name = host->filename().string();
  std::memcpy(data.cFileName, file_name.data(),
              std::min<std::size_t>(file_name.size(), MAX_PATH - 1));

  *lpFindFileData = data;
  return win32::AddHandle({win32::HandleKind::Find, -1});
}

BOOL FindClose(HANDLE hFindFile) {
  return win32::RemoveHandle(hFindFile, win32::HandleKind::Find) ? TRUE : FALSE;
}
