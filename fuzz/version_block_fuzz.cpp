// Fuzzes the version-block walker and the caller's-buffer protocol of VerQueryValueA: the
// input is a version block; it is laid into buffers of the asked size and of a short size
// (taken from the input), queried, and every answer must lie inside what was filled.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/image/resource_fault.h"
#include "platform/win32/version/version_block.h"
#include "platform/win32/version/version_buffer.h"

namespace {

constexpr const char* kPaths[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo",
    "\\StringFileInfo\\040904E4",
    "\\StringFileInfo\\040904E4\\CompanyName",
    "\\StringFileInfo\\040904B0\\FileVersion",
    "\\StringFileInfo\\040904b0\\ProductVersion",
    "\\StringFileInfo\\040904E4\\CompanyName\\Below",
    "StringFileInfo\\\\000004B0\\\\OriginalFilename\\",
};

void QueryAll(std::vector<std::uint8_t>& buffer, std::size_t filled) {
  for (const char* path : kPaths) {
    const auto answer = win32::QueryVersionBuffer(buffer.data(), path);
    if (!answer) {
      continue;
    }
    const auto* value = static_cast<const std::uint8_t*>(answer->value);
    if (value < buffer.data() || value > buffer.data() + filled ||
        answer->length > static_cast<std::size_t>(buffer.data() + filled - value)) {
      std::abort();
    }
  }
}

void InBuffer(std::span<const std::uint8_t> block, std::size_t length) {
  // Guard bytes after `length` must never change.
  std::vector<std::uint8_t> buffer(length + 16, 0xA5);
  if (!win32::FillVersionBuffer(block, std::span(buffer.data(), length))) {
    return;
  }
  QueryAll(buffer, length);
  QueryAll(buffer, length);  // a second round rewrites the same copies
  for (std::size_t i = length; i < buffer.size(); ++i) {
    if (buffer[i] != 0xA5) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > win32::kMaxVersionResourceSize) {
    return 0;
  }
  const std::span<const std::uint8_t> block(data, size);
  if (const auto parsed = win32::VersionBlock::Parse(win32::ByteView(block))) {
    for (const char* path : kPaths) {
      if (const auto node = parsed->Find(path)) {
        if (node->end > size || node->value > node->end ||
            node->value_size > node->end - node->value) {
          std::abort();
        }
        (void)parsed->Text(*node);
      }
    }
    (void)parsed->FixedInfo();
  }
  InBuffer(block, 2 * size + 4);
  if (size >= 2) {
    InBuffer(block, data[size - 1] + std::size_t{data[size - 2]} % 64);
  }
  return 0;
}
