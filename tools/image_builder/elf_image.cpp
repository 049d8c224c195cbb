// A small little-endian ELF64 file: the file header, the contents section, .shstrtab and
// the section header table (null section, contents, .shstrtab). No program headers: the
// version reader looks only at sections.
#include <stdexcept>
#include <string>

#include "image_builder/byte_writer.h"
#include "image_builder/image_builder.h"

namespace tamsel::build {
namespace {

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::uint32_t kProgbits = 1;
constexpr std::uint32_t kStrtab = 3;
constexpr std::uint64_t kAlloc = 2;

void SectionHeader(ByteWriter& w, std::uint32_t name, std::uint32_t type, std::uint64_t flags,
                   std::uint64_t offset, std::uint64_t size, std::uint64_t align) {
  w.Dword(name);
  w.Dword(type);
  w.Qword(flags);
  w.Qword(0);  // sh_addr
  w.Qword(offset);
  w.Qword(size);
  w.Dword(0);  // sh_link
  w.Dword(0);  // sh_info
  w.Qword(align);
  w.Qword(0);  // sh_entsize
}

}  // namespace

Built BuildElf(const Bytes& contents, const std::string& section_name, std::size_t total_size) {
  if (section_name.find('\0') != std::string::npos) {
    throw std::invalid_argument("ELF image: section name holds a NUL");
  }
  const std::size_t data = kHeaderSize;
  // .shstrtab: "", the contents' name, ".shstrtab".
  std::string strings = std::string(1, '\0') + section_name + '\0' + ".shstrtab" + '\0';
  const std::uint32_t name_at = 1;
  const std::uint32_t shstrtab_name_at = static_cast<std::uint32_t>(2 + section_name.size());
  const std::size_t strtab = data + contents.size();
  const std::size_t headers = ByteWriter::AlignUp(strtab + strings.size(), 8);

  Built built;
  ByteWriter w(built.bytes);
  w.Raw(
      std::string_view("\x7F"
                       "ELF",
                       4));
  w.Byte(2);  // ELFCLASS64
  w.Byte(1);  // ELFDATA2LSB
  w.Byte(1);  // EV_CURRENT
  w.Byte(0);  // ELFOSABI_SYSV
  w.Zeros(8);
  w.Word(3);   // e_type: ET_DYN
  w.Word(62);  // e_machine: x86-64
  w.Dword(1);  // e_version
  w.Qword(0);  // e_entry
  w.Qword(0);  // e_phoff
  w.Qword(headers);
  w.Dword(0);  // e_flags
  w.Word(static_cast<std::uint16_t>(kHeaderSize));
  w.Word(0);  // e_phentsize
  w.Word(0);  // e_phnum
  w.Word(static_cast<std::uint16_t>(kSectionHeaderSize));
  w.Word(3);  // e_shnum
  w.Word(2);  // e_shstrndx

  built.offsets["version_data"] = w.size();
  w.Raw(contents);
  w.Raw(strings);
  w.ZeroFillTo(headers);
  built.offsets["section_headers"] = w.size();
  w.Zeros(kSectionHeaderSize);
  built.offsets["version_section_header"] = w.size();
  SectionHeader(w, name_at, kProgbits, kAlloc, data, contents.size(), 4);
  SectionHeader(w, shstrtab_name_at, kStrtab, 0, strtab, strings.size(), 1);
  PadToTotalSize(built.bytes, total_size, "ELF image");
  return built;
}

}  // namespace tamsel::build
