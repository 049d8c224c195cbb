/*
 * Turns VersionInfo descriptions into version resource bytes with BuildVersionBlock and checks
 * them in both the 32-bit Unicode and the 16-bit ANSI layout. The first tests pin known offsets
 * and lengths. A walk over many shapes of tree then checks the rules that hold for each node, and
 * the last tests cover raw overrides, cp1252 text and overflow. Nodes are found through the
 * builder's offset map, whose labels join the keys with backslashes and add "#value" for the start
 * of a value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_builder/image_builder.h"
#include "platform/win32/text/code_page.h"
#include "support/le_read.h"

namespace tamsel::build {
namespace {

// The key as a layout stores it, NUL included.
Bytes EncodedText(BlockLayout layout, const std::string& text, bool terminate) {
  // Encodes apart from the builder, so the tests can compare bytes. A terminated "A" becomes 41 00
  // in the 16-bit layout and 41 00 00 00 in the 32-bit one.
  Bytes bytes;
  if (layout == BlockLayout::Ansi16) {
    bytes.assign(text.begin(), text.end());
    if (terminate) {
      bytes.push_back(0);
    }
    return bytes;
  }
  // The input is cp1252, so a byte such as 0x80 becomes the unit 0x20AC rather than 0x0080.
  std::u16string wide = win32::Utf16FromAnsi(text);
  if (terminate) {
    wide.push_back(0);
  }
  for (char16_t unit : wide) {
    // The low byte goes first, as the units are stored little-endian.
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

TEST(VersionBlock, Standard32BitBlockHasTheKnownOffsets) {
  Built block =
      BuildVersionBlock(StandardVersionInfo(BlockLayout::Unicode32, "040904B0", 0x04B00409));
  const Bytes& b = block.bytes;
  // Root: 6-byte header, 32-byte UTF-16 key, 2 bytes of padding, then the fixed info.
  EXPECT_EQ(block.at("root"), 0u);
  EXPECT_EQ(ReadWord(b, 0), b.size());
  EXPECT_EQ(ReadWord(b, 2), 52);
  EXPECT_EQ(ReadWord(b, 4), 0);  // binary
  EXPECT_EQ(Slice(b, 6, 32), EncodedText(BlockLayout::Unicode32, "VS_VERSION_INFO", true));
  EXPECT_EQ(ReadWord(b, 0x26), 0);
  EXPECT_EQ(block.at("fixed"), 0x28u);
  EXPECT_EQ(ReadDword(b, 0x28), 0xFEEF04BDu);
  EXPECT_EQ(ReadDword(b, 0x2C), 0x00010000u);
  EXPECT_EQ(ReadDword(b, 0x30), 0x0004000Au);  // 4.10
  EXPECT_EQ(ReadDword(b, 0x34), 1998u);        // .0.1998
  // The fixed info is 52 bytes long: 0x28 + 0x34 = 0x5C, already on a 4-byte boundary.
  EXPECT_EQ(block.at("StringFileInfo"), 0x5Cu);

  // Container headers: 36 bytes for StringFileInfo, 24 for the table.
  const std::size_t sfi = 0x5C;
  // A container has no value of its own, so its value length is 0; its type word says text.
  EXPECT_EQ(ReadWord(b, sfi + 2), 0);
  EXPECT_EQ(ReadWord(b, sfi + 4), 1);
  // The sizes are header plus key with its NUL: 6 + 30 = 36 for StringFileInfo and 6 + 18 = 24 for
  // the 8-digit table key. Neither needs padding.
  EXPECT_EQ(block.at("StringFileInfo\\040904B0"), sfi + 36);
  const std::size_t company = block.at("StringFileInfo\\040904B0\\CompanyName");
  EXPECT_EQ(company, sfi + 36 + 24);
  // "CompanyName" + NUL is 24 bytes: 6 + 24 = 30, padded to 32; the value is 24 characters.
  EXPECT_EQ(block.at("StringFileInfo\\040904B0\\CompanyName#value"), company + 32);
  // For text the value length counts UTF-16 units, while wLength counts bytes; 24 units therefore
  // add 48 bytes to the node.
  EXPECT_EQ(ReadWord(b, company + 2), 24);
  EXPECT_EQ(ReadWord(b, company + 4), 1);
  EXPECT_EQ(ReadWord(b, company), 32 + 48);

  // VarFileInfo with one pair: 0x44, its Translation 0x24, the pair after a 32-byte header.
  const std::size_t var_info = block.at("VarFileInfo");
  const std::size_t translation = block.at("VarFileInfo\\Translation");
  // Rounds the end of StringFileInfo up to a multiple of 4, so an end at 0x5D would give 0x60. The
  // padding lies between the siblings and is not part of the first one's length.
  EXPECT_EQ(var_info, (sfi + ReadWord(b, sfi) + 3) / 4 * 4);
  // Both keys have 11 letters, so each node starts with 6 + 24 = 30 bytes, padded to 32.
  // Translation is 32 + 4 = 0x24 long, and its parent 32 + 0x24 = 0x44.
  EXPECT_EQ(ReadWord(b, var_info), 0x44);
  EXPECT_EQ(translation, var_info + 32);
  EXPECT_EQ(ReadWord(b, translation), 0x24);
  // A binary value is measured in bytes, unlike the strings above.
  EXPECT_EQ(ReadWord(b, translation + 2), 4);
  EXPECT_EQ(ReadWord(b, translation + 4), 0);
  EXPECT_EQ(block.at("VarFileInfo\\Translation#value"), translation + 32);
  EXPECT_EQ(ReadDword(b, translation + 32), 0x04B00409u);
  // The last node ends the block, with no padding after it.
  EXPECT_EQ(translation + 0x24, b.size());
}

// Without the type word the header is 4 bytes, and keys take one byte a character. The root's
// value thus starts at 4 + 16 = 0x14, and StringFileInfo at 0x14 + 52 = 0x48.
TEST(VersionBlock, Standard16BitBlockHasTheKnownOffsets) {
  Built block = BuildVersionBlock(StandardVersionInfo(BlockLayout::Ansi16, "040904E4", 0x04E40409));
  const Bytes& b = block.bytes;
  EXPECT_EQ(ReadWord(b, 0), b.size());
  EXPECT_EQ(ReadWord(b, 2), 52);
  EXPECT_EQ(ReadChars(b, 4, 16), std::string("VS_VERSION_INFO\0", 16));  // no wType
  EXPECT_EQ(block.at("fixed"), 0x14u);
  EXPECT_EQ(ReadDword(b, 0x14), 0xFEEF04BDu);
  EXPECT_EQ(block.at("StringFileInfo"), 0x48u);
  // StringFileInfo needs 4 + 15 = 19 bytes, padded to 20, and the table 4 + 9 = 13, padded to 16.
  EXPECT_EQ(block.at("StringFileInfo\\040904E4"), 0x48u + 20);
  EXPECT_EQ(block.at("StringFileInfo\\040904E4\\CompanyName"), 0x48u + 20 + 16);
  const std::size_t translation = block.at("VarFileInfo\\Translation");
  EXPECT_EQ(ReadWord(b, block.at("VarFileInfo")), 0x24);
  EXPECT_EQ(translation, block.at("VarFileInfo") + 16);
  EXPECT_EQ(ReadWord(b, translation), 0x14);
  EXPECT_EQ(ReadDword(b, translation + 16), 0x04E40409u);
}

// A 16-bit block whose every length is known from a fixture built and checked with the
// resource tools: two strings of 10 bytes each, one table, one translation.
TEST(VersionBlock, Small16BitBlockMatchesTheToolCheckedFixture) {
  VersionInfo info;
  info.layout = BlockLayout::Ansi16;
  info.fixed = FixedVersion(4, 10, 0, 1998);
  // The table's key is left at its default, which the lookups below expect to be 040904E4.
  StringTable table;
  table.strings.resize(2);
  table.strings[0].key = "CompanyName";
  table.strings[0].value = "Test Corp";
  table.strings[1].key = "FileVersion";
  table.strings[1].value = "4.10.1998";
  info.string_tables = {table};
  info.translations = std::vector<std::uint32_t>{0x04E40409};
  Built block = BuildVersionBlock(info);
  const Bytes& b = block.bytes;
  EXPECT_EQ(b.size(), 0xC8u);
  EXPECT_EQ(ReadWord(b, 0), 0xC8);
  // Each string is 16 + 10 = 0x1A bytes. The table is 16 + 28 + 26 = 0x46, with padding after the
  // first string but not the last, and StringFileInfo is 20 + 0x46 = 0x5A.
  EXPECT_EQ(ReadWord(b, 0x48), 0x5A);
  EXPECT_EQ(ReadWord(b, 0x48 + 20), 0x46);
  for (const char* key : {"CompanyName", "FileVersion"}) {
    SCOPED_TRACE(key);
    std::size_t node = block.at(std::string("StringFileInfo\\040904E4\\") + key);
    EXPECT_EQ(ReadWord(b, node), 0x1A);
    EXPECT_EQ(ReadWord(b, node + 2), 0x0A);
  }
  // StringFileInfo ends at 0x48 + 0x5A = 0xA2, and the next node starts on the following multiple
  // of 4.
  EXPECT_EQ(block.at("VarFileInfo"), 0xA4u);
  EXPECT_EQ(Slice(b, 0xC4, 4), (Bytes{0x09, 0x04, 0xE4, 0x04}));
}

struct TreeCase {
  std::string name;
  VersionInfo info;
};

// With terminate false the value is stored without its NUL, so an empty value then has no bytes at
// all.
VersionString Str(const std::string& key, const std::string& value, bool terminate = true) {
  VersionString string;
  string.key = key;
  string.value = value;
  string.terminate_value = terminate;
  return string;
}

// Gives the same five shapes of tree for each layout, so a rule checked over the list is checked
// in both.
std::vector<TreeCase> TreeCases() {
  std::vector<TreeCase> cases;
  for (BlockLayout layout : {BlockLayout::Unicode32, BlockLayout::Ansi16}) {
    std::string tag = layout == BlockLayout::Unicode32 ? "32-bit " : "16-bit ";
    // Marks where this layout's cases begin; without it the second round would put its tag on the
    // first round's names too.
    std::size_t first_case = cases.size();
    VersionInfo standard = StandardVersionInfo(layout, "040904E4", 0x04E40409);
    cases.push_back({"standard", standard});

    VersionInfo var_first = standard;
    var_first.var_file_info_first = true;
    cases.push_back({"VarFileInfo first", var_first});

    VersionInfo no_fixed = standard;
    // Clearing the optionals removes the fixed info and the whole VarFileInfo branch, unlike the
    // empty list of translations further down.
    no_fixed.fixed.reset();
    no_fixed.translations.reset();
    cases.push_back({"no fixed info, no VarFileInfo", no_fixed});

    // Mixes the lengths so that padding differs from node to node. "Empty" still stores a NUL and
    // "Bare" stores nothing, while "Latin" holds bytes above 0x7F.
    VersionInfo odd;
    odd.layout = layout;
    odd.container_type = 0;
    StringTable first{"040904E4",
                      {Str("A", "x"), Str("Bb", "yz"), Str("Empty", ""), Str("Bare", "", false),
                       Str("Cut", "abc", false), Str("Latin", "\x80\xA9\xFF")}};
    StringTable second{"040704e4", {Str("CompanyName", "Zweite Tabelle")}};
    odd.string_tables = {first, second};
    odd.translations = std::vector<std::uint32_t>{0x04E40409, 0x04E40407};
    cases.push_back({"odd lengths, two tables, two pairs", odd});

    VersionInfo bare;
    bare.layout = layout;
    // The list is present but empty: VarFileInfo and Translation are still written, with a value
    // of length 0.
    bare.translations = std::vector<std::uint32_t>{};
    cases.push_back({"no strings, empty Translation", bare});

    for (std::size_t i = first_case; i < cases.size(); ++i) {
      cases[i].name = tag + cases[i].name;
    }
  }
  return cases;
}

// Drops the last key of a label, so "VarFileInfo\Translation" gives "VarFileInfo". A label without
// a backslash is a child of the root.
std::string Parent(const std::string& name) {
  std::size_t cut = name.rfind('\\');
  return cut == std::string::npos ? "root" : name.substr(0, cut);
}

std::string LastComponent(const std::string& name) {
  std::size_t cut = name.rfind('\\');
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Walks the tree the builder reports and checks what every reader relies on: nodes on
// 4-byte boundaries, keys where the header ends, each sibling at align4(previous end), the
// last child ending exactly where its parent does, and string values as given.
TEST(VersionBlock, EveryLayoutKeepsTheNodeInvariants) {
  for (const TreeCase& c : TreeCases()) {
    SCOPED_TRACE(c.name);
    Built block = BuildVersionBlock(c.info);
    const Bytes& b = block.bytes;
    const BlockLayout layout = c.info.layout;
    const std::size_t header = layout == BlockLayout::Unicode32 ? 6 : 4;
    ASSERT_EQ(ReadWord(b, 0), b.size());

    std::map<std::string, std::vector<std::size_t>> children;
    for (const auto& [name, offset] : block.offsets) {
      // Value labels and the fixed info mark positions inside a node, not nodes with a header and
      // a key.
      if (name.find('#') != std::string::npos || name == "fixed") {
        continue;
      }
      SCOPED_TRACE(name);
      EXPECT_EQ(offset % 4, 0u);
      // The root is labelled "root", but the key in its bytes is VS_VERSION_INFO.
      std::string key = name == "root" ? "VS_VERSION_INFO" : LastComponent(name);
      Bytes encoded = EncodedText(layout, key, true);
      EXPECT_EQ(Slice(b, offset + header, encoded.size()), encoded);
      // Even a node without a value has this label, set to the aligned position after its key.
      EXPECT_EQ(block.at(name + "#value"), (offset + header + encoded.size() + 3) / 4 * 4);
      if (name != "root") {
        children[Parent(name)].push_back(offset);
      }
    }
    for (auto& [parent, offsets] : children) {
      SCOPED_TRACE(parent);
      // Siblings are compared in the order they lie in the block, which the names don't give:
      // VarFileInfo can come before StringFileInfo.
      std::sort(offsets.begin(), offsets.end());
      for (std::size_t i = 1; i < offsets.size(); ++i) {
        std::size_t previous_end = offsets[i - 1] + ReadWord(b, offsets[i - 1]);
        EXPECT_EQ(offsets[i], (previous_end + 3) / 4 * 4);
      }
      std::size_t parent_at = block.at(parent);
      // The parent's length stops at the last child's real end, without rounding up.
      EXPECT_EQ(offsets.back() + ReadWord(b, offsets.back()), parent_at + ReadWord(b, parent_at));
    }

    for (const StringTable& table : c.info.string_tables) {
      for (const VersionString& string : table.strings) {
        std::string name = "StringFileInfo\\" + table.key + "\\" + string.key;
        SCOPED_TRACE(name);
        std::size_t node = block.at(name);
        Bytes value = EncodedText(layout, string.value, string.terminate_value);
        // Text length counts characters of the layout, with the NUL if one is stored: "abc"
        // without it is 3 units, which take 6 bytes in the 32-bit layout.
        std::size_t units = layout == BlockLayout::Unicode32 ? value.size() / 2 : value.size();
        EXPECT_EQ(ReadWord(b, node + 2), units);
        // A node without value bytes ends right after its key's NUL.
        std::size_t value_at = value.empty()
                                   ? node + header + EncodedText(layout, string.key, true).size()
                                   : block.at(name + "#value");
        // In the 16-bit layout "Bare" is 4 + 5 = 9 bytes long, although its value label lies at
        // 12; counting from the label would include padding.
        EXPECT_EQ(ReadWord(b, node), value_at + value.size() - node);
        EXPECT_EQ(Slice(b, value_at, value.size()), value);
      }
    }
    if (c.info.translations) {
      std::size_t translation = block.at("VarFileInfo\\Translation");
      // The length is in bytes, 4 for each pair, so an empty list gives 0 and the loop below does
      // not run.
      EXPECT_EQ(ReadWord(b, translation + 2), 4 * c.info.translations->size());
      for (std::size_t i = 0; i < c.info.translations->size(); ++i) {
        EXPECT_EQ(ReadDword(b, block.at("VarFileInfo\\Translation#value") + 4 * i),
                  (*c.info.translations)[i]);
      }
    } else {
      EXPECT_FALSE(block.offsets.contains("VarFileInfo"));
    }
    EXPECT_EQ(block.offsets.contains("StringFileInfo"), !c.info.string_tables.empty());
    EXPECT_EQ(ReadWord(b, 2), c.info.fixed ? 52 : 0);
  }
}

TEST(VersionBlock, RawOverridesAreWrittenVerbatim) {
  for (BlockLayout layout : {BlockLayout::Unicode32, BlockLayout::Ansi16}) {
    SCOPED_TRACE(layout == BlockLayout::Unicode32 ? "32-bit" : "16-bit");
    VersionInfo info;
    info.layout = layout;
    VersionString string = Str("FileVersion", "4.00");
    // The value "4.00" would normally count 5 with its NUL. The override must reach the header as
    // it is, so that tests can build blocks with false lengths.
    string.value_length = 0x0123;
    string.type = 0;
    info.string_tables = {StringTable{"040904E4", {string}}};
    Built block = BuildVersionBlock(info);
    std::size_t node = block.at("StringFileInfo\\040904E4\\FileVersion");
    EXPECT_EQ(ReadWord(block.bytes, node + 2), 0x0123);
    if (layout == BlockLayout::Unicode32) {
      EXPECT_EQ(ReadWord(block.bytes, node + 4), 0);
    } else {
      EXPECT_EQ(ReadChars(block.bytes, node + 4, 4), "File");  // the 16-bit node has no wType
    }
  }
}

// No layout is set, so this relies on Unicode32 being the default. The labels keep the key's
// cp1252 bytes, even though the block stores UTF-16.
TEST(VersionBlock, Cp1252TextBecomesUtf16InThe32BitLayout) {
  VersionInfo info;
  info.string_tables = {StringTable{"040904E4", {Str("Caf\xE9", "\x80 \x99")}}};
  Built block = BuildVersionBlock(info);
  std::size_t node = block.at("StringFileInfo\\040904E4\\Caf\xE9");
  // Skips the 6-byte header and the three units of "Caf".
  EXPECT_EQ(ReadWord(block.bytes, node + 6 + 6), 0x00E9);
  std::size_t value = block.at("StringFileInfo\\040904E4\\Caf\xE9#value");
  EXPECT_EQ(ReadWord(block.bytes, value), 0x20AC);      // euro sign
  EXPECT_EQ(ReadWord(block.bytes, value + 4), 0x2122);  // trade mark sign
  EXPECT_EQ(ReadWord(block.bytes, value + 6), 0);
}

// wLength is a WORD: a tree that does not fit must not wrap to a small length.
TEST(VersionBlock, BlockLongerThanAWordThrows) {
  VersionInfo info;
  // In UTF-16 the value takes over 80000 bytes, more than the 65535 a WORD can hold, though its
  // count of 40001 units would still fit. In the 16-bit layout the same text would not overflow,
  // so the test needs the default layout.
  info.string_tables = {StringTable{"040904E4", {Str("Comments", std::string(40000, 'x'))}}};
  EXPECT_THROW(BuildVersionBlock(info), std::length_error);
}

}  // namespace
}  // namespace tamsel::build
