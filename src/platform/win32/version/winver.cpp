// The three Win32 version calls over our own image readers; the buffer they share is laid out
// as version_buffer.h describes.
#include "platform/win32/version/winver.h"

#include <span>

#include "platform/win32/storage/installation.h"
#include "platform/win32/version/version_buffer.h"
#include "platform/win32/version/version_resource_cache.h"

namespace {

std::optional<win32::VersionResource> ResourceOf(LPCSTR file_name, win32::ResourceBytes bytes) {
  if (file_name == nullptr) {
    return std::nullopt;
  }
  const auto location = win32::ResolvePath(file_name);
  if (!location) {
    return std::nullopt;
  }
  auto resource = win32::CachedVersionResource(*location, bytes);
  if (!resource) {
    return std::nullopt;
  }
  return std::move(*resource);
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle != nullptr) {
    *lpdwHandle = 0;
  }
  const auto resource = ResourceOf(lptstrFilename, win32::ResourceBytes::kNotNeeded);
  return resource ? win32::VersionBufferSize(resource->location) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD /*dwHandle*/, DWORD dwLen, LPVOID lpData) {
  if (lpData == nullptr || dwLen < win32::kMinVersionBuffer) {
    return FALSE;
  }
  const auto resource = ResourceOf(lptstrFilename, win32::ResourceBytes::kNeeded);
  if (!resource) {
    return FALSE;
  }
  return win32::FillVersionBuffer(resource->bytes,
                                  std::span(static_cast<std::uint8_t*>(lpData), dwLen))
             ? TRUE
             : FALSE;
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (puLen != nullptr) {
    *puLen = 0;
  }
  if (pBlock == nullptr || lplpBuffer == nullptr) {
    return FALSE;
  }
  // Windows writes the ANSI copies into the block it was handed as const; so do we.
  const auto answer =
      win32::QueryVersionBuffer(const_cast<void*>(pBlock), lpSubBlock != nullptr ? lpSubBlock : "");
  if (!answer) {
    return FALSE;
  }
  *lplpBuffer = answer->value;
  if (puLen != nullptr) {
    *puLen = answer->length;
  }
  return TRUE;
}
