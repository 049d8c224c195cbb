/*
 * Builds small PE images in memory with BuildPe and checks them from two sides. The first tests
 * read the headers, section table and resource directory back at raw offsets and compare them with
 * the offsets the builder reports by label. The later ones write the image to a scratch folder and
 * compare what pefile and wrestool find in it, skipping when the tool is absent. Resource labels
 * end in the index of the resource in PeImage::resources, so the order of the fixture list ties
 * the expected values to the bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_builder/image_builder.h"
#include "platform/win32/text/code_page.h"
#include "support/le_read.h"
#include "support/oracle.h"

namespace tamsel::build {
namespace {

// The key text and the translation value must agree: 0x04E40409 is stored low word first, as
// language 0x0409 and code page 0x04E4, which is what the key 040904E4 spells.
Bytes VersionBlock() {
  return BuildVersionBlock(StandardVersionInfo(BlockLayout::Unicode32, "040904E4", 0x04E40409))
      .bytes;
}

PeResource Resource(std::uint32_t type, std::uint32_t id, std::uint16_t language, Bytes data) {
  PeResource resource;
  resource.type = type;
  resource.name_id = id;
  resource.language = language;
  resource.data = std::move(data);
  return resource;
}

// Several types, two languages of one name and a named entry, listed out of tree order.
std::vector<PeResource> MixedResources() {
  // The id of 0 is only a filler, since this entry is identified by its string name.
  PeResource named = Resource(10, 0, 0x0409, {'n', 'a', 'm', 'e', 'd'});
  named.name = u"TAMSEL";
  // The version block must stay at index 1, because a test below expects version_data to equal
  // resource_data#1.
  return {Resource(10, 7, 0x0409, {1, 2, 3}), Resource(16, 1, 0x0409, VersionBlock()), named,
          Resource(10, 7, 0x0407, {4, 5, 6, 7, 8}), Resource(6, 2, 0x0000, {9})};
}

// The numeric fields follow the order of the section header, where they lie at offsets 8, 12, 16
// and 20, so the positional initialisation below depends on this order.
struct Section {
  std::string name;
  std::uint32_t virtual_size, virtual_address, raw_size, raw_pointer;
};

std::vector<Section> Sections(const Built& image) {
  const Bytes& b = image.bytes;
  std::vector<Section> sections;
  // The section count is the second word of the file header.
  std::size_t count = ReadWord(b, image.at("file_header") + 2);
  for (std::size_t i = 0; i < count; ++i) {
    // Each section header takes 40 bytes.
    std::size_t at = image.at("section_table") + 40 * i;
    std::string name = ReadChars(b, at, 8);
    // Short names are padded with NULs to 8 bytes. For a name of nothing but NULs the search gives
    // npos, and npos + 1 wraps to 0, so the whole string is erased.
    name.erase(name.find_last_not_of('\0') + 1);
    sections.push_back({name, ReadDword(b, at + 8), ReadDword(b, at + 12), ReadDword(b, at + 16),
                        ReadDword(b, at + 20)});
  }
  return sections;
}

// File offset of an RVA through the section table, as a loader of resources maps it.
std::size_t FileOffset(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const Section& s : sections) {
    // Testing the lower bound first keeps the unsigned subtraction from wrapping. The upper bound
    // is the raw size, so a match has bytes in the file: with a section at 0x2000 stored at 0x400,
    // RVA 0x2010 gives 0x410.
    if (s.virtual_address <= rva && rva - s.virtual_address < s.raw_size) {
      return s.raw_pointer + (rva - s.virtual_address);
    }
  }
  // This failure does not stop the test; the 0 returned lets the caller's own comparison run as
  // well.
  ADD_FAILURE() << "RVA " << rva << " is in no section";
  return 0;
}

// One image shape to build. A total_size of 0 means that no exact file length is checked.
struct LayoutCase {
  std::string name;
  bool pe32_plus;
  std::uint32_t file_alignment, section_alignment;
  std::string section_name;
  bool leading_text;
  std::size_t total_size;
};

TEST(PeImage, HeadersLeadToEveryResource) {
  const LayoutCase cases[] = {
      {"PE32", false, 0x200, 0x1000, ".rsrc", true, 0},
      {"PE32+", true, 0x200, 0x1000, ".rsrc", true, 0},
      {"PE32 renamed section, page alignment, exact length", false, 0x1000, 0x1000, ".data1", true,
       0x5000},
      {"PE32+ resources only, 16-byte alignment", true, 0x10, 0x10, ".rsrc", false, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    PeImage image;
    image.pe32_plus = c.pe32_plus;
    image.resources = MixedResources();
    image.resource_section_name = c.section_name;
    image.file_alignment = c.file_alignment;
    image.section_alignment = c.section_alignment;
    image.leading_text_section = c.leading_text;
    image.total_size = c.total_size;
    Built pe = BuildPe(image);
    const Bytes& b = pe.bytes;

    // The signatures and e_lfanew use ASSERT because every later offset is reckoned from them.
    ASSERT_EQ(ReadChars(b, 0, 2), "MZ");
    ASSERT_EQ(pe.at("e_lfanew"), 0x3Cu);
    const std::size_t lfanew = ReadDword(b, 0x3C);
    // The explicit length of 4 keeps the two NULs, which would otherwise end the string after
    // "PE".
    ASSERT_EQ(ReadChars(b, lfanew, 4), std::string("PE\0\0", 4));
    const std::size_t file_header = pe.at("file_header");
    EXPECT_EQ(file_header, lfanew + 4);
    EXPECT_EQ(ReadWord(b, file_header), c.pe32_plus ? 0x8664 : 0x014C);
    EXPECT_EQ(ReadWord(b, file_header + 2), c.leading_text ? 2 : 1);
    const std::size_t optional_size = ReadWord(b, file_header + 16);
    // Both sizes include 16 directories of 8 bytes: 112 + 128 = 240 for PE32+ and 96 + 128 = 224
    // for PE32.
    EXPECT_EQ(optional_size, c.pe32_plus ? 240u : 224u);

    const std::size_t opt = pe.at("optional_header");
    EXPECT_EQ(opt, file_header + 20);
    EXPECT_EQ(ReadWord(b, opt), c.pe32_plus ? 0x20B : 0x10B);
    // The alignments sit at the same offsets in both formats, because the wider ImageBase of PE32+
    // takes the place of BaseOfData. The formats part later, at the stack and heap sizes, which
    // add 16 bytes to PE32+.
    EXPECT_EQ(ReadDword(b, opt + 32), c.section_alignment);
    EXPECT_EQ(ReadDword(b, opt + 36), c.file_alignment);
    EXPECT_EQ(ReadDword(b, opt + (c.pe32_plus ? 108 : 92)), 16u);  // NumberOfRvaAndSizes
    EXPECT_EQ(pe.at("data_directory_2"), opt + (c.pe32_plus ? 112 : 96) + 2 * 8);
    EXPECT_EQ(pe.at("section_table"), opt + optional_size);
    // SizeOfHeaders must reach at least the end of the section table.
    EXPECT_GE(ReadDword(b, opt + 60), pe.at("section_table") + 40 * Sections(pe).size());

    std::vector<Section> sections = Sections(pe);
    // End of the previous section in memory. The check below therefore also requires the sections
    // to be listed by ascending address.
    std::uint32_t image_end = 0;
    for (const Section& s : sections) {
      SCOPED_TRACE(s.name);
      EXPECT_EQ(s.raw_pointer % c.file_alignment, 0u);
      EXPECT_EQ(s.raw_size % c.file_alignment, 0u);
      EXPECT_EQ(s.virtual_address % c.section_alignment, 0u);
      EXPECT_GE(s.virtual_address, image_end);  // no overlap in memory
      EXPECT_GE(s.raw_size, s.virtual_size);    // every byte of the section is in the file
      image_end = s.virtual_address + s.virtual_size;
    }
    EXPECT_GE(ReadDword(b, opt + 56), image_end);  // SizeOfImage
    EXPECT_EQ(ReadDword(b, opt + 56) % c.section_alignment, 0u);

    // Data directory #2 -> the resource section, found by address, not by name.
    const std::uint32_t root_rva = ReadDword(b, pe.at("data_directory_2"));
    // Goes from address to file offset through the section table alone, so the builder's labels
    // are checked against an independent path.
    const std::size_t root = FileOffset(sections, root_rva);
    EXPECT_EQ(root, pe.at("resource_root"));
    EXPECT_EQ(root, pe.at("resource_section"));
    // The resource section is expected last, after the text section if there is one.
    EXPECT_EQ(sections.back().name, c.section_name);
    EXPECT_EQ(pe.at("resource_section_header"),
              pe.at("section_table") + 40 * (sections.size() - 1));
    // The directory's size covers the whole resource section, data included, not just the tree of
    // directories.
    EXPECT_EQ(ReadDword(b, pe.at("data_directory_2") + 4), sections.back().virtual_size);

    // Each data entry's OffsetToData is an RVA of that resource's bytes.
    for (std::size_t i = 0; i < image.resources.size(); ++i) {
      SCOPED_TRACE("resource " + std::to_string(i));
      // The label numbers follow the input list, not the sorted tree, so each entry can be
      // compared with its own source even though the list is out of order.
      std::size_t entry = pe.at("data_entry#" + std::to_string(i));
      std::size_t data = pe.at("resource_data#" + std::to_string(i));
      EXPECT_EQ(FileOffset(sections, ReadDword(b, entry)), data);
      // The size is the second dword of a data entry and counts the bytes without padding.
      EXPECT_EQ(ReadDword(b, entry + 4), image.resources[i].data.size());
      EXPECT_EQ(Slice(b, data, image.resources[i].data.size()), image.resources[i].data);
    }
    EXPECT_EQ(pe.at("version_data"), pe.at("resource_data#1"));

    if (c.total_size != 0) {
      ASSERT_EQ(b.size(), c.total_size);
      // Whatever follows the last section's raw data is filler added to reach total_size, and it
      // must be zero.
      std::size_t laid_out = sections.back().raw_pointer + sections.back().raw_size;
      EXPECT_TRUE(std::all_of(b.begin() + static_cast<std::ptrdiff_t>(laid_out), b.end(),
                              [](std::uint8_t byte) { return byte == 0; }));
    }
  }
}

// A default image still has one section, but the address and size of directory 2 are both zero and
// the resource labels are absent rather than zero.
TEST(PeImage, NoResourcesLeavesDirectoryTwoEmpty) {
  Built pe = BuildPe(PeImage{});
  EXPECT_EQ(ReadWord(pe.bytes, pe.at("file_header") + 2), 1);
  EXPECT_EQ(ReadDword(pe.bytes, pe.at("data_directory_2")), 0u);
  EXPECT_EQ(ReadDword(pe.bytes, pe.at("data_directory_2") + 4), 0u);
  EXPECT_FALSE(pe.offsets.contains("resource_root"));
  EXPECT_FALSE(pe.offsets.contains("version_data"));
}

TEST(PeImage, TotalSizeBelowTheLayoutThrows) {
  PeImage image;
  image.resources = {Resource(16, 1, 0x0409, VersionBlock())};
  // The first build runs with total_size still at its default and so measures the natural length;
  // one byte less can't hold the layout.
  image.total_size = BuildPe(image).bytes.size() - 1;
  EXPECT_THROW(BuildPe(image), std::invalid_argument);
}

// Pads with zeros to at least the given number of digits, so 0x409 with 4 digits gives "0409". The
// buffer has room for 15 characters and the NUL.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

// What pefile must report: every leaf of the tree at the offset we placed it, and the
// standard strings, translation and fixed file version.
std::string ExpectedPefileFacts(const PeImage& image, const Built& pe) {
  // The fixed version 4.10.0.1998 is packed as two dwords: 4 and 0x0a in the first, 0 and 0x7ce in
  // the second.
  std::vector<std::string> lines = {std::string("magic 0x") + (image.pe32_plus ? "20b" : "10b"),
                                    "fixed 0004000a 000007ce", "var Translation=0x0409 0x04e4"};
  for (std::size_t i = 0; i < image.resources.size(); ++i) {
    const PeResource& r = image.resources[i];
    // A string name is put in quotes, which keeps it distinct from a numeric id.
    std::string name = r.name ? "'" + win32::Utf8FromAnsi(win32::AnsiFromUtf16(*r.name)) + "'"
                              : std::to_string(r.name_id);
    lines.push_back("resource type=" + std::to_string(r.type) + " name=" + name + " language=0x" +
                    Hex(r.language, 4) +
                    " offset=" + std::to_string(pe.at("resource_data#" + std::to_string(i))) +
                    " size=" + std::to_string(r.data.size()));
  }
  VersionInfo info = StandardVersionInfo(BlockLayout::Unicode32, "040904E4", 0x04E40409);
  for (const VersionString& s : info.string_tables[0].strings) {
    lines.push_back("string 040904E4 " + s.key + "=" + win32::Utf8FromAnsi(s.value));
  }
  // The lines are compared as one text, so the script has to print them in this same sorted order.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

TEST(PeImage, PefileReadsTheTreeAndTheVersionInformation) {
  if (!IsExecutable("/usr/bin/python3")) {
    GTEST_SKIP() << "/usr/bin/python3 is missing";
  }
  ScratchDir dir("support-pefile");
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    PeImage image;
    image.pe32_plus = plus;
    image.resources = MixedResources();
    Built pe = BuildPe(image);
    std::filesystem::path file = dir.path() / (plus ? "plus.dll" : "pe32.dll");
    WriteFile(file, pe.bytes);
    CommandResult run = RunCommand("/usr/bin/python3 " +
                                   ShellQuote(TAMSEL_SOURCE_DIR "/tests/support/pe_oracle.py") +
                                   " " + ShellQuote(file.string()));
    // The script reports a missing pefile by exit code 3. The skip returns from the whole test,
    // not just from this round of the loop.
    if (run.exit_code == 3) {
      GTEST_SKIP() << "the pefile module is missing";
    }
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, ExpectedPefileFacts(image, pe));
  }
}

TEST(PeImage, WrestoolExtractsExactlyTheVersionBlock) {
  if (!FindProgram("wrestool")) {
    GTEST_SKIP() << "wrestool is missing";
  }
  ScratchDir dir("support-wrestool-pe");
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    PeImage image;
    image.pe32_plus = plus;
    image.resources = MixedResources();
    std::filesystem::path file = dir.path() / "version.dll";
    WriteFile(file, BuildPe(image).bytes);
    // Type 16, name 1 matches a single entry of the mixed resources, so the raw output should be
    // that one block with nothing before or after it.
    CommandResult run = RunCommand("wrestool -x --raw -t16 -n1 " + ShellQuote(file.string()));
    ASSERT_EQ(run.exit_code, 0);
    Bytes block = VersionBlock();
    // Built from iterators, the bytes keep the NULs that the block is full of.
    EXPECT_EQ(Bytes(run.output.begin(), run.output.end()), block);
  }
}

}  // namespace
}  // namespace tamsel::build
