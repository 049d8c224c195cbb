// The walker over a version block, for both layouts: 16-bit (ANSI keys, 4-byte node header)
// and 32-bit (UTF-16 keys, 6-byte header with wType). Every node is wLength, wValueLength,
// [wType], a NUL-terminated key, padding to 4, the value, padding to 4, the children.
// All offsets are from the start of the block, and alignment is relative to it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include "common/expected.h"

#include "platform/win32/bytes/byte_view.h"

namespace win32 {

enum class BlockLayout { kAnsi16, kUnicode32 };

enum class BlockError : std::uint8_t {
  kNone,
  kNotFound,         // the parent has no child of that key (offset: the parent)
  kZeroLength,       // a wLength of 0 ended the children before the key (offset: that node)
  kShortNode,        // a node too short for its header and a terminated key
  kUnterminatedKey,  // a key with no NUL before the node's end
  kTooDeep,          // a path of more than kMaxDepth components
  kBadRoot,          // the root is no VS_VERSION_INFO node in the layout its bytes indicate
};

struct BlockFault {
  BlockError error = BlockError::kNone;
  std::size_t offset = 0;
  friend bool operator==(const BlockFault&, const BlockFault&) = default;
};

struct BlockNode {
  std::size_t offset = 0;          // the node's first byte
  std::size_t end = 0;             // offset + wLength, clamped to the parent's end
  std::size_t key_nul = 0;         // the key's terminating NUL
  std::size_t value = 0;           // the value: the aligned offset after the key
  std::size_t value_size = 0;      // bytes of value inside the node (wValueLength in its unit)
  std::size_t children = 0;        // the first child
  std::uint16_t value_length = 0;  // wValueLength as stored
  std::uint16_t type = 0;          // wType (0 in the 16-bit layout, which has none)
  bool text = false;               // a string: under a StringTable (whatever its wType), or wType 1
};

class VersionBlock {
 public:
  static constexpr std::size_t kMaxDepth = 8;

  // The layout is told by byte 4 (the first key character in the 16-bit layout, the low byte
  // of wType in the 32-bit one), then confirmed by the root key. The root ends at
  // min(wLength, size of `bytes`).
  static common::Expected<VersionBlock, BlockFault> Parse(ByteView bytes);

  BlockLayout layout() const { return layout_; }
  const BlockNode& root() const { return root_; }
  ByteView bytes() const { return bytes_; }

  // A "\"-separated path; empty components are skipped, keys match case-insensitively and in
  // full, the first match wins. "" and "\" give the root.
  common::Expected<BlockNode, BlockFault> Find(std::string_view path) const;

  // The 52-byte VS_FIXEDFILEINFO: only when the root's wValueLength is 52 and the signature
  // 0xFEEF04BD opens it.
  std::optional<ByteView> FixedInfo() const;

  // True when the value is empty: wValueLength 0, or no value bytes inside the node.
  static bool IsEmpty(const BlockNode& node) {
    return node.value_length == 0 || node.value_size == 0;
  }
  // A text value in code page 1252, read from the value up to its first NUL inside the node,
  // never past the node (wValueLength is not trusted for strings); 32-bit text is converted.
  std::string Text(const BlockNode& node) const;
  // Text(node) and its NUL written into `out`, with no string in between; its length, or
  // nullopt (nothing written) when `out` has fewer than TextUnits(node) + 1 characters.
  std::optional<std::size_t> CopyText(const BlockNode& node, std::span<char> out) const;
  // The units of the text value before its NUL (or the node's end): Text(node) is no longer.
  std::size_t TextUnits(const BlockNode& node) const;
  // The length of a 16-bit text whose NUL lies inside its node, so it can be handed out where
  // it lies; nullopt for 32-bit text, empty values and text that runs to the node's end.
  std::optional<std::size_t> InPlaceText(const BlockNode& node) const;

 private:
  VersionBlock(ByteView bytes, BlockLayout layout) : bytes_(bytes), layout_(layout) {}

  enum class Role { kRoot, kChild, kString };
  common::Expected<BlockNode, BlockFault> NodeAt(std::size_t offset, std::size_t limit,
                                                 Role role) const;
  bool KeyIs(const BlockNode& node, std::string_view key) const;

  ByteView bytes_;
  BlockLayout layout_;
  BlockNode root_;
};

}  // namespace win32
