#include "platform/win32/version/version_block.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/ascii.h"
#include "platform/win32/text/code_page.h"

namespace win32 {
namespace {

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::string_view kRootKey = "VS_VERSION_INFO";
constexpr std::string_view kStringFileInfo = "StringFileInfo";

constexpr std::size_t Align4(std::size_t offset) {
  return (offset + 3) & ~std::size_t{3};
}

// Keys are nearly always ASCII, which is its own UTF-16 unit.
char16_t AsciiOr1252(char c) {
  return static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : Utf16OfAnsi(c);
}

// The non-empty components of a path, in order; one more than kMaxDepth tells a path too deep.
struct PathParts {
  std::array<std::string_view, VersionBlock::kMaxDepth + 1> parts;
  std::size_t count = 0;
};

PathParts SplitPath(std::string_view path) {
  PathParts split;
  while (!path.empty() && split.count < split.parts.size()) {
    const std::size_t cut = path.find('\\');
    const std::string_view part = path.substr(0, cut);
    if (!part.empty()) {
      split.parts[split.count++] = part;
    }
    if (cut == std::string_view::npos) {
      break;
    }
    path.remove_prefix(cut + 1);
  }
  return split;
}

}  // namespace

common::Expected<VersionBlock, BlockFault> VersionBlock::Parse(ByteView bytes) {
  const auto marker = bytes.U8(4);
  if (!marker) {
    return common::MakeUnexpected(BlockFault{BlockError::kBadRoot, 0});
  }
  VersionBlock block(bytes, *marker >= 0x20 ? BlockLayout::kAnsi16 : BlockLayout::kUnicode32);
  const auto root = block.NodeAt(0, bytes.size(), Role::kRoot);
  if (!root || !block.KeyIs(*root, kRootKey)) {
    return common::MakeUnexpected(BlockFault{BlockError::kBadRoot, 0});
  }
  block.root_ = *root;
  // A wrong root wValueLength in front of a signed VS_FIXEDFILEINFO: the fixed info is not
  // trusted, but the children still start after its 52 bytes, so the strings stay readable.
  BlockNode& r = block.root_;
  if (r.value_length != kFixedInfoSize && bytes.U32(r.value) == kFixedInfoSignature &&
      r.end - r.value >= kFixedInfoSize) {
    r.children = std::min(Align4(r.value + kFixedInfoSize), r.end);
  }
  return block;
}

common::Expected<BlockNode, BlockFault> VersionBlock::NodeAt(std::size_t offset, std::size_t limit,
                                                             Role role) const {
  const bool wide = layout_ == BlockLayout::kUnicode32;
  const std::size_t header = wide ? 6 : 4;
  const std::size_t unit = wide ? 2 : 1;
  limit = std::min(limit, bytes_.size());
  if (offset > limit || limit - offset < 2) {
    return common::MakeUnexpected(BlockFault{BlockError::kShortNode, offset});
  }
  const std::uint16_t length = *bytes_.U16(offset);
  if (length == 0) {
    return common::MakeUnexpected(BlockFault{BlockError::kZeroLength, offset});
  }
  BlockNode node;
  node.offset = offset;
  node.end = offset + std::min<std::size_t>(length, limit - offset);
  if (node.end - offset < header + unit) {
    return common::MakeUnexpected(BlockFault{BlockError::kShortNode, offset});
  }
  node.value_length = *bytes_.U16(offset + 2);
  node.type = wide ? *bytes_.U16(offset + 4) : std::uint16_t{0};

  const auto nul = bytes_.FindZero(offset + header, node.end, unit);
  if (!nul) {
    return common::MakeUnexpected(BlockFault{BlockError::kUnterminatedKey, offset});
  }
  node.key_nul = *nul;
  node.value = std::min(Align4(*nul + unit), node.end);

  // wValueLength counts WCHARs for 32-bit text (wType 1) and bytes everywhere else; a
  // string with wType 0 is still text, its length then read as bytes. The root's value is
  // the binary VS_FIXEDFILEINFO whatever its wType says.
  node.text = role == Role::kString || (wide && role != Role::kRoot && node.type == 1);
  const bool wchars = wide && role != Role::kRoot && node.type == 1;
  const std::size_t value_bytes = std::size_t{node.value_length} * (wchars ? 2 : 1);
  node.value_size = std::min(value_bytes, node.end - node.value);
  node.children = std::min(Align4(node.value + node.value_size), node.end);
  return node;
}

bool VersionBlock::KeyIs(const BlockNode& node, std::string_view key) const {
  const bool wide = layout_ == BlockLayout::kUnicode32;
  const std::size_t unit = wide ? 2 : 1;
  const std::size_t start = node.offset + (wide ? 6 : 4);
  // Every 1252 character is one UTF-16 unit, so the lengths compare before the characters.
  if ((node.key_nul - start) / unit != key.size()) {
    return false;
  }
  const auto stored = bytes_.Sub(start, key.size() * unit);
  if (!stored) {
    return false;
  }
  const std::uint8_t* p = stored->data();
  if (!wide) {
    if (std::memcmp(p, key.data(), key.size()) == 0) {
      return true;  // the usual case: spelt as asked
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (common::FoldAscii(p[i]) != common::FoldAscii(static_cast<std::uint8_t>(key[i]))) {
        return false;
      }
    }
    return true;
  }
  std::size_t i = 0;
  // Four ASCII characters at a time while the key is spelt as asked: their bytes spread into
  // 16-bit lanes are the stored units. The first difference is settled unit by unit, folding.
  for (; 4 <= key.size() - i; i += 4) {
    const std::uint32_t chars = LoadLittle<std::uint32_t>(key.data() + i);
    std::uint64_t lanes = chars;
    lanes = (lanes | (lanes << 16)) & 0x0000FFFF0000FFFFu;
    lanes = (lanes | (lanes << 8)) & 0x00FF00FF00FF00FFu;
    if ((chars & 0x80808080u) != 0 || LoadLittle<std::uint64_t>(p + 2 * i) != lanes) {
      break;
    }
  }
  for (; i < key.size(); ++i) {
    const auto want = static_cast<unsigned char>(key[i]);
    const std::uint8_t low = p[2 * i];
    const std::uint8_t high = p[2 * i + 1];
    // Keys are nearly always ASCII: an ASCII unit is its low byte under a zero high byte.
    if (high == 0 && want < 0x80) {
      if (low != want && common::FoldAscii(low) != common::FoldAscii(want)) {
        return false;
      }
      continue;
    }
    const auto unit16 = static_cast<char16_t>(low | (high << 8));
    if (common::FoldAscii(unit16) != common::FoldAscii(AsciiOr1252(key[i]))) {
      return false;
    }
  }
  return true;
}

common::Expected<BlockNode, BlockFault> VersionBlock::Find(std::string_view path) const {
  const PathParts split = SplitPath(path);
  if (split.count > kMaxDepth) {
    return common::MakeUnexpected(BlockFault{BlockError::kTooDeep, 0});
  }
  const auto& parts = split.parts;
  BlockNode node = root_;
  bool in_string_file_info = false;
  for (std::size_t depth = 0; depth < split.count; ++depth) {
    // Depth 2 below StringFileInfo is a StringTable; its children are strings.
    const Role role = in_string_file_info && depth == 2 ? Role::kString : Role::kChild;
    BlockFault fault{BlockError::kNotFound, node.offset};
    bool found = false;
    // Every child is at least 5 (16-bit) or 8 (32-bit) bytes long, so the cursor moves on
    // by 8 at least and stays inside the parent.
    for (std::size_t at = node.children; at < node.end;) {
      const auto child = NodeAt(at, node.end, role);
      if (!child) {
        fault = child.error();
        break;
      }
      if (KeyIs(*child, parts[depth])) {
        node = *child;
        found = true;
        break;
      }
      at = Align4(child->end);
    }
    if (!found) {
      return common::MakeUnexpected(fault);
    }
    if (depth == 0) {
      in_string_file_info = common::EqualsFoldedAscii(parts[0], kStringFileInfo);
    }
  }
  return node;
}

std::optional<ByteView> VersionBlock::FixedInfo() const {
  if (root_.value_length != kFixedInfoSize || root_.value_size != kFixedInfoSize ||
      bytes_.U32(root_.value) != kFixedInfoSignature) {
    return std::nullopt;
  }
  return bytes_.Sub(root_.value, kFixedInfoSize);
}

std::size_t VersionBlock::TextUnits(const BlockNode& node) const {
  if (IsEmpty(node)) {
    return 0;
  }
  const std::size_t unit = layout_ == BlockLayout::kUnicode32 ? 2 : 1;
  const auto nul = bytes_.FindZero(node.value, node.end, unit);
  return ((nul ? *nul : node.end) - node.value) / unit;
}

std::optional<std::size_t> VersionBlock::CopyText(const BlockNode& node,
                                                  std::span<char> out) const {
  const std::size_t units = TextUnits(node);
  if (units + 1 > out.size()) {
    return std::nullopt;
  }
  const bool wide = layout_ == BlockLayout::kUnicode32;
  std::size_t length = 0;
  if (units != 0) {
    const auto value = bytes_.Sub(node.value, wide ? 2 * units : units);
    if (!value) {
      return std::nullopt;
    }
    if (wide) {
      length = AnsiFromUtf16Le(value->bytes(), out);
    } else {
      std::memcpy(out.data(), value->data(), units);
      length = units;
    }
  }
  out[length] = '\0';
  return length;
}

std::string VersionBlock::Text(const BlockNode& node) const {
  std::string text(TextUnits(node) + 1, '\0');
  text.resize(CopyText(node, text).value_or(0));
  return text;
}

std::optional<std::size_t> VersionBlock::InPlaceText(const BlockNode& node) const {
  if (layout_ != BlockLayout::kAnsi16 || IsEmpty(node)) {
    return std::nullopt;
  }
  const auto nul = bytes_.FindZero(node.value, node.end, 1);
  if (!nul) {
    return std::nullopt;
  }
  return *nul - node.value;
}

}  // namespace win32
