// 16-bit NE images: MZ header, NE header, resource table (alignment shift, TYPEINFO blocks
// with their NAMEINFO entries, zero type word, empty name list), the resident and
// non-resident name tables, then the resource data on shifted boundaries.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "image_builder/byte_writer.h"
#include "image_builder/image_builder.h"

namespace tamsel::build {
namespace {

constexpr std::size_t kLfanew = 0x40;
constexpr std::size_t kNeHeaderSize = 0x40;
constexpr std::uint16_t kResourceFlags = 0x1030;  // moveable, pure, discardable
constexpr std::string_view kModuleName = "TESTLIB";
constexpr std::string_view kDescription = "Tamsel test library";

std::uint16_t Word(std::size_t value, const char* what) {
  if (value > 0xFFFF) {
    throw std::length_error(std::string("NE image: ") + what + " exceeds 16 bits");
  }
  return static_cast<std::uint16_t>(value);
}

// A length-prefixed name (no NUL) and its ordinal, as both name tables hold them.
void NameEntry(ByteWriter& w, std::string_view name) {
  w.Byte(static_cast<std::uint8_t>(name.size()));
  w.Raw(name);
  w.Word(0);
}

}  // namespace

Built BuildNe(const NeImage& image) {
  if (image.alignment_shift > 15) {
    throw std::invalid_argument("NE image: alignment shift above 15");
  }
  const std::size_t unit = std::size_t{1} << image.alignment_shift;

  // Resources of one type share a TYPEINFO, in order of the type's first appearance.
  std::vector<std::uint16_t> types;
  for (const NeResource& resource : image.resources) {
    if (std::find(types.begin(), types.end(), resource.type) == types.end()) {
      types.push_back(resource.type);
    }
  }
  std::vector<std::size_t> order;
  for (std::uint16_t type : types) {
    for (std::size_t i = 0; i < image.resources.size(); ++i) {
      if (image.resources[i].type == type) {
        order.push_back(i);
      }
    }
  }

  const std::size_t table = kLfanew + kNeHeaderSize;
  std::size_t table_size = 2 + 8 * types.size() + 12 * image.resources.size();
  if (image.terminate_table) {
    table_size += 3;  // rscEndTypes, then the empty name list's closing byte
  }
  const std::size_t resident = table + table_size;
  const std::size_t resident_size = 1 + kModuleName.size() + 2 + 1;
  const std::size_t module_refs = resident + resident_size;  // empty
  const std::size_t imported = module_refs;                  // one empty entry
  const std::size_t entries = imported + 1;                  // no bundles
  const std::size_t nonresident = entries + 1;
  const std::size_t nonresident_size = 1 + kDescription.size() + 2 + 1;

  std::vector<std::size_t> data_offset(image.resources.size());
  std::size_t offset = nonresident + nonresident_size;
  for (std::size_t i : order) {
    offset = ByteWriter::AlignUp(offset, unit);
    data_offset[i] = offset;
    offset += ByteWriter::AlignUp(image.resources[i].data.size(), unit);
  }

  Built built;
  ByteWriter w(built.bytes);
  w.Raw("MZ");
  w.ZeroFillTo(0x3C);
  built.offsets["e_lfanew"] = w.size();
  w.Dword(static_cast<std::uint32_t>(kLfanew));

  // NE header; its table offsets are relative to the header, except ne_nrestab.
  built.offsets["ne_header"] = w.size();
  w.Raw("NE");
  w.Byte(5);   // ne_ver
  w.Byte(10);  // ne_rev
  w.Word(Word(entries - kLfanew, "ne_enttab"));
  w.Word(1);       // ne_cbenttab
  w.Dword(0);      // ne_crc
  w.Word(0x8000);  // ne_flags: library
  w.Word(0);       // ne_autodata
  w.Word(0);       // ne_heap
  w.Word(0);       // ne_stack
  w.Dword(0);      // ne_csip
  w.Dword(0);      // ne_sssp
  w.Word(0);       // ne_cseg
  w.Word(0);       // ne_cmod
  w.Word(Word(nonresident_size, "ne_cbnrestab"));
  w.Word(Word(table - kLfanew, "ne_segtab"));  // no segments
  w.Word(Word(table - kLfanew, "ne_rsrctab"));
  w.Word(Word(resident - kLfanew, "ne_restab"));
  w.Word(Word(module_refs - kLfanew, "ne_modtab"));
  w.Word(Word(imported - kLfanew, "ne_imptab"));
  w.Dword(static_cast<std::uint32_t>(nonresident));  // ne_nrestab: from the file's start
  w.Word(0);                                         // ne_cmovent
  w.Word(image.alignment_shift);                     // ne_align (segments; none here)
  w.Word(0);                                         // ne_cres
  w.Byte(image.target_os);                           // ne_exetyp at +0x36
  w.Byte(0);                                         // ne_flagsothers
  w.Word(0);                                         // ne_pretthunks
  w.Word(0);                                         // ne_psegrefbytes
  w.Word(0);                                         // ne_swaparea
  w.Word(0x030A);                                    // ne_expver: Windows 3.10

  built.offsets["ne_rsrctab"] = w.size();
  w.Word(image.alignment_shift);
  std::size_t next = 0;
  for (std::uint16_t type : types) {
    std::size_t count = static_cast<std::size_t>(
        std::count_if(image.resources.begin(), image.resources.end(),
                      [&](const NeResource& r) { return r.type == type; }));
    w.Word(type);
    w.Word(static_cast<std::uint16_t>(count));
    w.Dword(0);  // rtReserved
    for (std::size_t n = 0; n < count; ++n, ++next) {
      std::size_t i = order[next];
      const NeResource& resource = image.resources[i];
      built.offsets["nameinfo#" + std::to_string(i)] = w.size();
      // Offset and length both count units of 1 << shift.
      w.Word(Word(data_offset[i] >> image.alignment_shift, "rnOffset"));
      w.Word(Word(ByteWriter::AlignUp(resource.data.size(), unit) >> image.alignment_shift,
                  "rnLength"));
      w.Word(kResourceFlags);
      w.Word(resource.id);
      w.Word(0);  // rnHandle
      w.Word(0);  // rnUsage
    }
  }
  if (image.terminate_table) {
    w.Word(0);
    w.Byte(0);
  }

  built.offsets["ne_restab"] = w.size();
  NameEntry(w, kModuleName);
  w.Byte(0);
  w.Byte(0);  // imported names: the empty first entry
  w.Byte(0);  // entry table: no bundles
  NameEntry(w, kDescription);
  w.Byte(0);

  for (std::size_t i = 0; i < image.resources.size(); ++i) {
    std::size_t at = data_offset[i];
    built.offsets["resource_data#" + std::to_string(i)] = at;
    if (image.resources[i].type == 0x8010 && !built.offsets.contains("version_data")) {
      built.offsets["version_data"] = at;
    }
  }
  for (std::size_t i : order) {
    w.ZeroFillTo(data_offset[i]);
    w.Raw(image.resources[i].data);
    w.AlignTo(unit);
  }
  PadToTotalSize(built.bytes, image.total_size, "NE image");
  return built;
}

}  // namespace tamsel::build
