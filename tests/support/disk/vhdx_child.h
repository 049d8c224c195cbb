// A differencing VHDX, which qemu-img cannot write, made from one qemu-img writes: Hyper-V's
// layout (VHDX 1.0) patched into an empty dynamic child.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/disk/disk_images.h"

namespace tamsel::testing {

// A GUID's 16 bytes as they are stored (the first three fields little-endian), from its text.
inline std::vector<std::uint8_t> GuidBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(text[i])) != 0) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
      ++i;
    }
  }
  std::reverse(bytes.begin(), bytes.begin() + 4);
  std::reverse(bytes.begin() + 4, bytes.begin() + 6);
  std::reverse(bytes.begin() + 6, bytes.begin() + 8);
  return bytes;
}

// The paths a parent locator holds besides the parent's linkage, by key (`relative_path`,
// `volume_path`, `absolute_win32_path`), as Windows writes them.
using VhdxLocatorPaths = std::vector<std::pair<std::string, std::string>>;

inline VhdxLocatorPaths HyperVLocatorPaths(const fs::path& parent) {
  return {{"relative_path", ".\\" + parent.filename().string()},
          {"absolute_win32_path", "C:\\VMs\\" + parent.filename().string()}};
}

// Makes the empty dynamic VHDX `child` (from qemu-img) a differencing disk over `parent`: the
// file parameters' HasParent flag, and a parent locator naming the parent's data write GUID, in
// lower case with braces as the format asks, and `paths`. qemu-img cannot write this kind; the
// layout is Hyper-V's (VHDX 1.0). The metadata region has no checksum, so headers and region
// tables stay as qemu-img wrote them.
inline std::string MakeVhdxChild(const fs::path& parent, const fs::path& child,
                                 const VhdxLocatorPaths& paths) {
  const auto slurp = [](const fs::path& path) {
    std::vector<std::uint8_t> bytes(fs::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  };
  const auto Le = [](const std::vector<std::uint8_t>& in, std::uint64_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
      value = value << 8 | in[at + static_cast<std::uint64_t>(i)];
    }
    return value;
  };
  const std::vector<std::uint8_t> base = slurp(parent);
  std::vector<std::uint8_t> bytes = slurp(child);
  const auto u32 = [&](std::uint64_t at) { return Le(bytes, at, 4); };
  const auto put = [&](std::uint64_t at, const std::vector<std::uint8_t>& part) {
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const auto little = [](std::uint64_t value, int width) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < width; ++i) {
      out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
  };
  const auto same = [](const std::vector<std::uint8_t>& in, std::uint64_t at,
                       const std::vector<std::uint8_t>& guid) {
    return std::equal(guid.begin(), guid.end(), in.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The metadata region, from the region table at 192 KiB.
  const std::uint64_t table = 192 * 1024;
  const auto metadata_guid = GuidBytes("8B7CA206-4790-4B9A-B8FE-575F050F886E");
  std::uint64_t metadata = 0;
  for (std::uint32_t i = 0; i < u32(table + 8); ++i) {
    if (same(bytes, table + 16 + 32 * i, metadata_guid)) {
      metadata = Le(bytes, table + 16 + 32 * i + 16, 4) |
                 std::uint64_t{Le(bytes, table + 16 + 32 * i + 20, 4)} << 32;
    }
  }
  if (metadata == 0) {
    return "no metadata region";
  }
  const std::uint32_t items = Le(bytes, metadata + 10, 2);
  const auto parameters = GuidBytes("CAA16737-FA36-4D43-B3B6-33F0AA44E76B");
  std::uint64_t free_at = 0;
  for (std::uint32_t i = 0; i < items; ++i) {
    const std::uint64_t entry = metadata + 32 + 32 * i;
    const std::uint32_t offset = u32(entry + 16);
    free_at = std::max<std::uint64_t>(free_at, offset + u32(entry + 20));
    if (same(bytes, entry, parameters)) {
      put(metadata + offset + 4, little(u32(metadata + offset + 4) | 2, 4));  // HasParent
    }
  }
  // The parent's data write GUID, from its current header (the higher sequence number).
  const std::uint64_t header =
      Le(base, 64 * 1024 + 8, 4) >= Le(base, 128 * 1024 + 8, 4) ? 64 * 1024 : 128 * 1024;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string linkage = "{";
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t byte = base[header + 32 + static_cast<std::uint64_t>(kOrder[i])];
    linkage += std::string(i == 4 || i == 6 || i == 8 || i == 10 ? "-" : "") + kHex[byte >> 4] +
               kHex[byte & 15];
  }
  linkage += "}";
  VhdxLocatorPaths pairs = {{"parent_linkage", linkage}};
  pairs.insert(pairs.end(), paths.begin(), paths.end());
  std::vector<std::uint8_t> locator = GuidBytes("B04AEFB7-D19E-4A81-B789-25B8E9445913");
  const auto append = [](std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& part) {
    to.insert(to.end(), part.begin(), part.end());
  };
  append(locator, little(0, 2));
  append(locator, little(pairs.size(), 2));
  // Each pair: its key's and value's offsets (from the locator's start) and lengths, then the
  // UTF-16LE texts after all the pairs.
  std::vector<std::uint8_t> texts;
  const std::uint64_t texts_at = locator.size() + 12 * pairs.size();
  for (const auto& [key, value] : pairs) {
    std::uint64_t offsets[2];
    for (int i = 0; i < 2; ++i) {
      offsets[i] = texts_at + texts.size();
      for (const char c : i == 0 ? key : value) {
        append(texts, little(static_cast<std::uint8_t>(c), 2));
      }
    }
    append(locator, little(offsets[0], 4));
    append(locator, little(offsets[1], 4));
    append(locator, little(2 * key.size(), 2));
    append(locator, little(2 * value.size(), 2));
  }
  append(locator, texts);
  const std::uint64_t at = (free_at + 7) / 8 * 8;
  put(metadata + at, locator);
  std::vector<std::uint8_t> entry = GuidBytes("A8D35F2D-B30B-454D-ABF7-D3D84834AB0C");
  append(entry, little(at, 4));
  append(entry, little(locator.size(), 4));
  append(entry, little(4, 4));  // required
  append(entry, little(0, 4));
  put(metadata + 32 + 32 * items, entry);
  put(metadata + 10, little(items + 1, 2));
  std::ofstream out(child, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out ? "" : "cannot write " + child.string();
}

// A differencing VHDX `child` of `size` bytes over the VHDX `parent`, its locator holding `paths`.
inline std::string WriteVhdxChild(const fs::path& parent, const fs::path& child, std::uint64_t size,
                                  const VhdxLocatorPaths& paths) {
  if (std::string failed =
          Sh("qemu-img create -q -f vhdx " + Quoted(child) + " " + std::to_string(size));
      !failed.empty()) {
    return failed;
  }
  return MakeVhdxChild(parent, child, paths);
}

}  // namespace tamsel::testing
