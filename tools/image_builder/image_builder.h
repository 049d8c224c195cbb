// The byte builder: lays out version blocks (16-bit ANSI and 32-bit UTF-16 layouts) and the
// executables that carry them (PE32, PE32+, NE, and our own ELF section). Test fixtures are one
// mutation of a valid build, so every builder reports the offsets of what it laid out.
// The demo installations and the program's own version resource are written with it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::build {

using Bytes = std::vector<std::uint8_t>;

enum class BlockLayout { Ansi16, Unicode32 };

struct FixedFileInfo {
  std::uint32_t file_version_ms = 0;
  std::uint32_t file_version_ls = 0;
  std::uint32_t product_version_ms = 0;
  std::uint32_t product_version_ls = 0;
  std::uint32_t flags_mask = 0x3F;
  std::uint32_t flags = 0;
  std::uint32_t os = 0x00040004;  // VOS_NT_WINDOWS32
  std::uint32_t type = 2;         // VFT_DLL
  std::uint32_t subtype = 0;
  std::uint32_t date_ms = 0;
  std::uint32_t date_ls = 0;
};

// a.b.c.d as the two version DWORDs.
FixedFileInfo FixedVersion(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);

struct VersionString {
  std::string key;    // ANSI (code page 1252)
  std::string value;  // ANSI (code page 1252); written as UTF-16 in the 32-bit layout
  // Raw overrides for malformed fixtures; by default wValueLength counts the characters
  // written (bytes in the 16-bit layout), the NUL included unless terminate_value is false,
  // and wType is 1.
  std::optional<std::uint16_t> value_length;
  std::optional<std::uint16_t> type;
  bool terminate_value = true;  // false: no NUL after the value
};

struct StringTable {
  std::string key = "040904E4";
  std::vector<VersionString> strings;
};

struct VersionInfo {
  BlockLayout layout = BlockLayout::Unicode32;
  std::optional<FixedFileInfo> fixed = FixedFileInfo{};  // nullopt: root wValueLength 0
  std::vector<StringTable> string_tables;
  std::optional<std::vector<std::uint32_t>> translations;  // nullopt: no VarFileInfo
  bool var_file_info_first = false;
  std::uint16_t container_type = 1;  // wType of StringFileInfo/StringTable/VarFileInfo (32-bit)
};

// A version block whose keys are the eight standard strings, one table, one translation.
// File and product version 4.10.0.1998 (FileVersion and ProductVersion "4.10.1998");
// LegalCopyright holds a 1252-only character (0xA9) so conversions show; the 16-bit layout
// gets os VOS_DOS_WINDOWS16.
VersionInfo StandardVersionInfo(BlockLayout layout, const std::string& table_key,
                                std::uint32_t translation);

struct Built {
  Bytes bytes;
  // Offsets (from the start of `bytes`) of what was laid out. Version blocks: "root",
  // "fixed", "StringFileInfo", "StringFileInfo\\<table>", "StringFileInfo\\<table>\\<key>"
  // (the node), "...\\<key>#value" (its value), "VarFileInfo", "VarFileInfo\\Translation",
  // "VarFileInfo\\Translation#value"; every node has a "#value" entry: the 4-aligned offset
  // after its key, where a reader looks for the value even when there is none. Images add
  // "e_lfanew" (the field at 0x3C), "file_header", "optional_header", "data_directory_2"
  // (the resource directory's RVA/size pair), "section_table", "resource_section_header"
  // (its entry in the section table), "resource_section" (raw data of the section holding
  // the resources), "resource_root", "data_entry#<i>" and "resource_data#<i>" (the data
  // entry and the data of PeImage::resources[i]), "version_data" (file offset of the first
  // listed resource of type 16), PE only; NE: "e_lfanew", "ne_header", "ne_rsrctab" (the
  // resource table: alignment shift first), "ne_restab", "nameinfo#<i>" and
  // "resource_data#<i>" (of NeImage::resources[i]), "version_data" (the first listed
  // resource of type 0x8010); ELF: "section_headers", "version_section_header",
  // "version_data". Images without resources have no resource entries.
  std::map<std::string, std::size_t> offsets;
  std::size_t at(const std::string& name) const { return offsets.at(name); }
};

// The block is exactly the root's wLength long. No StringFileInfo is written when there are
// no string tables; an empty `translations` gives a Translation with no pairs. A string
// written with an empty value and terminate_value false has no value bytes and
// wValueLength 0. Lengths beyond 65535 throw std::length_error.
Built BuildVersionBlock(const VersionInfo& info);

struct PeResource {
  std::uint32_t type = 16;             // RT_VERSION
  std::uint32_t name_id = 1;           // ignored when `name` is set
  std::optional<std::u16string> name;  // a named entry instead of an ID
  std::uint16_t language = 0x0409;
  Bytes data;
};

struct PeImage {
  bool pe32_plus = false;
  std::vector<PeResource> resources;
  std::string resource_section_name = ".rsrc";
  std::uint32_t file_alignment = 0x200;
  std::uint32_t section_alignment = 0x1000;
  bool leading_text_section = true;  // a small .text section before the resources
  std::size_t total_size = 0;        // pad with zeros to this exact length (0: as laid out)
};

// Resources are grouped into one tree (types and IDs ascending, named entries first, then
// languages ascending); with no resources there is no resource section and data directory
// #2 is zero. A total_size smaller than the layout throws std::invalid_argument.
Built BuildPe(const PeImage& image);

struct NeResource {
  std::uint16_t type = 0x8010;  // RT_VERSION with the integer bit
  std::uint16_t id = 0x8001;
  Bytes data;
};

struct NeImage {
  std::vector<NeResource> resources;
  std::uint16_t alignment_shift = 4;
  std::uint8_t target_os = 2;   // 2 = Windows, 1 = OS/2
  bool terminate_table = true;  // the zero type word that ends the resource table
  std::size_t total_size = 0;
};

// Resources of one type share a TYPEINFO (types in order of first appearance); each
// resource's data starts on a 1 << shift boundary and is zero-padded to a whole unit, so
// rnLength << shift can exceed the data's own length.
Built BuildNe(const NeImage& image);

// A small ELF64 file with one section `section_name` holding `contents`.
Built BuildElf(const Bytes& contents, const std::string& section_name = ".rsrc_version",
               std::size_t total_size = 0);

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// Little-endian patching, for one-mutation fixtures.
void PutWord(Bytes& bytes, std::size_t offset, std::uint16_t value);
void PutDword(Bytes& bytes, std::size_t offset, std::uint32_t value);

}  // namespace tamsel::build
