/*
 * Builds small PE, NE and ELF images in memory and checks where the version resource is found in
 * them, or which fault is reported and at what file offset. The image builder returns the bytes
 * together with named offsets, and the tests use those names both to patch fields and to state the
 * expected result. Malformed images come from a table of cases, nearly all of which start from a
 * valid image and spoil one thing before the lookup runs. ELF32 is laid out by hand at the end,
 * since the builder makes ELF64.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image_builder/image_builder.h"
#include "platform/win32/bytes/byte_source.h"
#include "platform/win32/image/elf_locator.h"
#include "platform/win32/image/ne_locator.h"
#include "platform/win32/image/pe_locator.h"
#include "platform/win32/version/version_resource.h"
#include "support/le_read.h"

namespace win32 {
namespace {

namespace build = tamsel::build;
using build::BlockLayout;
using build::Built;
using build::Bytes;
using build::PutDword;
using build::PutWord;
using build::ReadDword;
using build::ReadWord;

// The caller picks the layout to suit the container: Ansi16 goes into NE images, Unicode32 into PE
// and ELF. Apart from the replaced version string the block is the standard one.
Bytes Block(BlockLayout layout, const char* file_version = "4.10.1998") {
  auto info = build::StandardVersionInfo(layout, "040904E4", 0x04E40409);
  info.string_tables[0].strings[2].value = file_version;
  return build::BuildVersionBlock(info).bytes;
}

// Type and name are left at the builder's defaults, which have to denote the version resource:
// tests that want a miss change one of them afterwards.
build::PeResource Resource(Bytes data, std::uint16_t language = 0x0409) {
  build::PeResource resource;
  resource.language = language;
  resource.data = std::move(data);
  return resource;
}

// This is the valid starting point for the PE fault cases, which patch the returned bytes, so it
// has to locate successfully when left alone.
Built Pe(bool plus = false) {
  build::PeImage image;
  image.pe32_plus = plus;
  image.resources.push_back(Resource(Block(BlockLayout::Unicode32)));
  return build::BuildPe(image);
}

// The high bit marks an integer ID in NE tables, so 0x8010 is type 16 and 0x8001 is ID 1. The
// shift sets the unit for data offsets and lengths: 4 means 16 bytes, 9 means 512.
Built Ne(std::uint16_t shift = 4) {
  build::NeImage image;
  image.alignment_shift = shift;
  image.resources.push_back({0x8010, 0x8001, Block(BlockLayout::Ansi16)});
  return build::BuildNe(image);
}

Built Elf() {
  return build::BuildElf(Block(BlockLayout::Unicode32));
}

LocateResult Locate(const Bytes& bytes) {
  return LocateVersionResource(MemorySource(bytes));
}

// File offsets of the three directory levels' first entries, followed from the root.
struct TreeEntries {
  std::size_t type, name, language;
};
// A resource directory is a 16-byte header followed by 8-byte entries, so its first entry is at
// +16. The entry's second dword is an offset from the root, with the high bit marking a
// subdirectory; masking it turns 0x80000018 into root + 0x18. Call this before patching any of the
// links it follows.
TreeEntries FirstEntries(const Built& built) {
  const std::size_t root = built.at("resource_root");
  const std::size_t type = root + 16;
  const std::size_t names = root + (ReadDword(built.bytes, type + 4) & 0x7FFFFFFF);
  const std::size_t name = names + 16;
  const std::size_t languages = root + (ReadDword(built.bytes, name + 4) & 0x7FFFFFFF);
  return {type, name, languages + 16};
}

TEST(VersionLocatorTest, FindsTheVersionDataInEachContainer) {
  struct Case {
    const char* name;
    Built built;
    ImageKind kind;
    std::size_t size;
  };
  // The images built below contain this same block, so its length is the size to expect where the
  // container stores exact byte counts, as PE and ELF do.
  const Bytes pe_block = Block(BlockLayout::Unicode32);
  // An NE table can state just whole units: a block of 700 bytes would be reported as 704 with
  // shift 4 and as 1024 with shift 9.
  const Bytes ne_block = Block(BlockLayout::Ansi16);
  // NE lengths are in alignment units too: rnLength << shift, the block rounded up.
  const auto units = [&](std::size_t unit) { return (ne_block.size() + unit - 1) / unit * unit; };
  Case cases[] = {
      {"PE32", Pe(false), ImageKind::kPe, pe_block.size()},
      {"PE32+", Pe(true), ImageKind::kPe, pe_block.size()},
      {"NE shift 4", Ne(4), ImageKind::kNe, units(16)},
      {"NE shift 9", Ne(9), ImageKind::kNe, units(512)},
      {"ELF", Elf(), ImageKind::kElf, pe_block.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = Locate(c.built.bytes);
    ASSERT_TRUE(found.has_value()) << ResourceErrorName(found.error().error);
    // Kind, offset and size are compared together, so a right offset with a wrong length fails
    // too.
    EXPECT_EQ(*found, (ResourceLocation{c.kind, c.built.at("version_data"),
                                        static_cast<std::uint32_t>(c.size)}));
    // Reading the resource as well shows that the located bytes parse, and that the layout found
    // matches the container.
    const auto resource = ReadVersionResource(MemorySource(c.built.bytes));
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(resource->layout, c.kind == ImageKind::kNe ? win32::BlockLayout::kAnsi16
                                                         : win32::BlockLayout::kUnicode32);
  }
}

// Found through data directory #2, whatever the section's name.
TEST(VersionLocatorTest, UsesTheDataDirectoryNotTheSectionName) {
  build::PeImage image;
  image.resource_section_name = ".data";
  image.leading_text_section = false;
  image.resources.push_back(Resource(Block(BlockLayout::Unicode32)));
  const Built built = build::BuildPe(image);
  const auto found = Locate(built.bytes);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->offset, built.at("version_data"));
}

// In the second row 0x0407 sorts ahead of 0x0409, so taking the first entry would fail; the
// preference for US English has to be applied across the table.
TEST(VersionLocatorTest, PrefersNeutralThenUsEnglishThenTheFirstLanguage) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> languages;
    std::size_t chosen;  // index into `languages`
  };
  const Case cases[] = {
      {"neutral over US English", {0x0409, 0x0000, 0x0407}, 1},
      {"US English over others", {0x0407, 0x0409, 0x040C}, 1},
      {"else the first entry", {0x040C, 0x0407}, 1},  // the tree sorts 0x0407 first
      {"single other language", {0x0419}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build::PeImage image;
    // The index goes in as the version string, which makes the blocks of one image differ in
    // content.
    for (std::size_t i = 0; i < c.languages.size(); ++i) {
      image.resources.push_back(
          Resource(Block(BlockLayout::Unicode32, std::to_string(i).c_str()), c.languages[i]));
    }
    const Built built = build::BuildPe(image);
    const auto found = Locate(built.bytes);
    ASSERT_TRUE(found.has_value());
    // The builder numbers the data in the order the resources were added, not in the sorted order
    // of the tree, so the index into languages can be used directly.
    EXPECT_EQ(found->offset, built.at("resource_data#" + std::to_string(c.chosen)));
  }
}

// A language table longer than one read of the walk (512 entries): US English sorted past
// the first piece is still chosen over the first entry.
TEST(VersionLocatorTest, ChoosesALanguagePastTheFirstPieceOfALongTable) {
  build::PeImage image;
  // The fillers use IDs 1 to 600, which include neither neutral (0) nor US English (0x0409, or
  // 1033). US English therefore sorts last, at index 600, well beyond the first 512 entries.
  for (std::uint16_t language = 1; language <= 600; ++language) {
    image.resources.push_back(Resource(Bytes{1, 2, 3, 4}, language));
  }
  image.resources.push_back(Resource(Block(BlockLayout::Unicode32), 0x0409));
  const Built built = build::BuildPe(image);
  // Stepping back 16 bytes from the first entry gives the table's header, whose word at +14 counts
  // the ID entries. The check on 601 makes sure that the table really is longer than one piece.
  const std::size_t languages = FirstEntries(built).language - 16;
  ASSERT_EQ(ReadWord(built.bytes, languages + 14), 601u);
  const auto found = Locate(built.bytes);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->offset, built.at("resource_data#600"));
}

TEST(VersionLocatorTest, OnlyTypeSixteenWithIdOneIsTheVersionResource) {
  struct Case {
    const char* name;
    build::PeResource resource;
  };
  Case cases[] = {{"name ID 102", Resource(Block(BlockLayout::Unicode32))},
                  {"named", Resource(Block(BlockLayout::Unicode32))},
                  {"another type", Resource(Block(BlockLayout::Unicode32))}};
  // Each row departs from a valid version resource in one respect, so a match on the type alone or
  // on the name alone would be caught.
  cases[0].resource.name_id = 102;
  cases[1].resource.name = u"VERSION";
  cases[2].resource.type = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build::PeImage image;
    image.resources.push_back(c.resource);
    const Built built = build::BuildPe(image);
    const auto found = Locate(built.bytes);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().error, ResourceError::kNoVersionResource);
    // A well-formed image without a version resource has to be classed as absence, apart from the
    // exact error code.
    EXPECT_EQ(OutcomeOf(found.error().error), ResourceOutcome::kAbsent);
  }
}

// One row per malformed or unsupported container: one mutation of a valid image, and the
// precise fault (error and the file offset of the structure concerned).
struct ContainerCase {
  const char* name;
  // Storing a function rather than an image means that the image is built when the test runs, and
  // that the mutation gets its own copy to change.
  std::function<Built()> make;
  std::function<std::size_t(Built&)> mutate;  // returns the offset the fault must name
  ResourceError error;
};

// GoogleTest finds this through the parameter's namespace and prints the row's name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const ContainerCase& c, std::ostream* os) {
  *os << c.name;
}

class ContainerTest : public ::testing::TestWithParam<ContainerCase> {};

// The mutation has to run before the lookup: it patches the image in place and returns the offset
// that the fault must name.
TEST_P(ContainerTest, ReportsTheFaultAndWhere) {
  const ContainerCase& c = GetParam();
  Built built = c.make();
  const std::size_t offset = c.mutate(built);
  const auto found = Locate(built.bytes);
  ASSERT_FALSE(found.has_value()) << "found at " << found->offset;
  // Comparing names instead of enum values makes a mismatch readable in the output.
  EXPECT_EQ(ResourceErrorName(found.error().error), ResourceErrorName(c.error));
  EXPECT_EQ(found.error().offset, offset);
}

// In a PE section header, the fields used here are the virtual address at 12, the raw data size at
// 16 and the raw data pointer at 20.
std::size_t SectionField(const Built& b, std::size_t field) {
  return b.at("resource_section_header") + field;
}

// The row names become test names through the function at the end, so they must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, ContainerTest,
    ::testing::Values(
        ContainerCase{"NotAnImage",
                      [] {
                        // No named offsets exist for this buffer, so its mutation must not look
                        // any up.
                        return Built{Bytes(200, 'x'), {}};
                      },
                      [](Built&) -> std::size_t { return 0; }, ResourceError::kUnknownFormat},
        ContainerCase{"LinearExecutable", [] { return Pe(); },
                      [](Built& b) {
                        // The dword at 0x3C points to the new-style header. Changing its first
                        // letter turns PE into LE while the DOS header stays valid, so the fault
                        // belongs to the new header.
                        b.bytes[ReadDword(b.bytes, 0x3C)] = 'L';
                        return std::size_t{ReadDword(b.bytes, 0x3C)};
                      },
                      ResourceError::kUnknownFormat},
        // e_lfanew near 4 GiB must not wrap into the file.
        ContainerCase{"LfanewWraps", [] { return Pe(); },
                      [](Built& b) -> std::size_t {
                        // In 32-bit arithmetic, 0xFFFFFFFE plus a 4-byte signature would come out
                        // as 2, inside the file. The fault names the pointer field, as there is no
                        // header to name.
                        PutDword(b.bytes, 0x3C, 0xFFFFFFFE);
                        return 0x3C;
                      },
                      ResourceError::kUnknownFormat},
        ContainerCase{"TruncatedFileHeader", [] { return Pe(); },
                      [](Built& b) {
                        // A COFF file header takes 20 bytes, so cutting the file 10 bytes into it
                        // leaves the signature readable and the header incomplete.
                        b.bytes.resize(b.at("file_header") + 10);
                        return b.at("file_header");
                      },
                      ResourceError::kTruncatedHeader},
        ContainerCase{"UnknownOptionalMagic", [] { return Pe(); },
                      [](Built& b) {
                        // PE32 uses 0x10B and PE32+ uses 0x20B; the value written here is neither,
                        // so the layout of the remaining fields cannot be known.
                        PutWord(b.bytes, b.at("optional_header"), 0x107);
                        return b.at("optional_header");
                      },
                      ResourceError::kBadOptionalHeader},
        ContainerCase{"TwoDataDirectoriesOnly", [] { return Pe(); },
                      [](Built& b) {
                        // The directory count is at +92 in PE32. A count of 2 covers indexes 0 and
                        // 1, so the resource directory at index 2 counts as absent although its
                        // bytes are still there.
                        PutDword(b.bytes, b.at("optional_header") + 92, 2);
                        return b.at("optional_header") + 92;
                      },
                      ResourceError::kNoResources},
        ContainerCase{"Pe32PlusDirectoryCount", [] { return Pe(true); },
                      [](Built& b) {
                        // Wider fields in PE32+ move the directory count to +108; reading it at
                        // the PE32 offset would miss this change.
                        PutDword(b.bytes, b.at("optional_header") + 108, 1);
                        return b.at("optional_header") + 108;
                      },
                      ResourceError::kNoResources},
        ContainerCase{"NoResourceDirectory", [] { return build::BuildPe(build::PeImage{}); },
                      [](Built& b) { return b.at("data_directory_2"); },
                      ResourceError::kNoResources},
        ContainerCase{"SectionTablePastTheFile", [] { return Pe(); },
                      [](Built& b) {
                        // The section count is at +2 in the file header. With 40 bytes per section
                        // header, 65535 of them need 2,621,400 bytes, far more than the image has.
                        PutWord(b.bytes, b.at("file_header") + 2, 0xFFFF);
                        return b.at("section_table");
                      },
                      ResourceError::kBadSectionTable},
        ContainerCase{"RootRvaInNoSection", [] { return Pe(); },
                      [](Built& b) {
                        // The directory entry is named as the fault because it holds the address
                        // that no section covers.
                        PutDword(b.bytes, b.at("data_directory_2"), 0x7FFF0000);
                        return b.at("data_directory_2");
                      },
                      ResourceError::kRvaNotMapped},
        // Raw data pointer + size past 4 GiB must not wrap back into the file.
        ContainerCase{"SectionRangeWraps", [] { return Pe(); },
                      [](Built& b) {
                        // A raw size of 0x200, for example, would make the 32-bit end of the range
                        // 0x1F0. The fault is reported at the data directory, since it is the
                        // root's address that then fails to map.
                        PutDword(b.bytes, SectionField(b, 20), 0xFFFFFFF0);
                        return b.at("data_directory_2");
                      },
                      ResourceError::kRvaNotMapped},
        // An entry count that does not fit the section.
        ContainerCase{"EntryCountPastTheSection", [] { return Pe(); },
                      [](Built& b) {
                        // The word at +14 counts the ID entries, and 65535 entries of 8 bytes
                        // would take 524,280 bytes.
                        PutWord(b.bytes, b.at("resource_root") + 14, 0xFFFF);
                        return b.at("resource_root");
                      },
                      ResourceError::kBadDirectory},
        // A type entry that is data, a language entry that loops back to the root.
        ContainerCase{"TypeEntryIsData", [] { return Pe(); },
                      [](Built& b) {
                        const auto e = FirstEntries(b);
                        // Clearing the high bit makes the entry point to data, but the type level
                        // has to lead to a subdirectory.
                        PutDword(b.bytes, e.type + 4, ReadDword(b.bytes, e.type + 4) & 0x7FFFFFFF);
                        return e.type;
                      },
                      ResourceError::kBadDirectoryEntry},
        ContainerCase{"LanguageEntryLoopsToTheRoot", [] { return Pe(); },
                      [](Built& b) {
                        const auto e = FirstEntries(b);
                        // The value is the subdirectory flag with offset 0, which is the root
                        // itself. A language entry has to lead to data, so the walk stops here and
                        // cannot go round in a loop.
                        PutDword(b.bytes, e.language + 4, 0x80000000u);
                        return e.language;
                      },
                      ResourceError::kBadDirectoryEntry},
        ContainerCase{"NameEntryLoopsToTheRoot", [] { return Pe(); },
                      [](Built& b) {
                        const auto e = FirstEntries(b);
                        // The root is now read as the language table. Its first entry is a
                        // subdirectory where data is expected, so the fault lies at the type entry
                        // and not at the name entry patched here.
                        PutDword(b.bytes, e.name + 4, 0x80000000u);
                        return e.type;  // read as a language entry: a subdirectory
                      },
                      ResourceError::kBadDirectoryEntry},
        ContainerCase{"DataEntryPastTheSection", [] { return Pe(); },
                      [](Built& b) {
                        const auto e = FirstEntries(b);
                        // With the high bit clear, this is a data entry at a huge offset from the
                        // root, and the expected fault is that computed position.
                        PutDword(b.bytes, e.language + 4, 0x7FFFFFF0);
                        return b.at("resource_root") + 0x7FFFFFF0;
                      },
                      ResourceError::kBadDirectory},
        // Data in the virtual-only tail of the section (past SizeOfRawData).
        ContainerCase{"DataInVirtualTail", [] { return Pe(); },
                      [](Built& b) {
                        // Virtual address plus raw size is the first address with no bytes in the
                        // file: a section at 0x1000 with 0x200 raw bytes gives 0x1200. The data
                        // entry's first dword holds the address of the data.
                        const std::uint32_t end = ReadDword(b.bytes, SectionField(b, 12)) +
                                                  ReadDword(b.bytes, SectionField(b, 16));
                        PutDword(b.bytes, b.at("data_entry#0"), end);
                        return b.at("data_entry#0");
                      },
                      ResourceError::kRvaNotMapped},
        ContainerCase{"DataSizeZero", [] { return Pe(); },
                      [](Built& b) {
                        // The size is the second dword of the data entry. An empty resource is
                        // refused even though its address still maps.
                        PutDword(b.bytes, b.at("data_entry#0") + 4, 0);
                        return b.at("data_entry#0");
                      },
                      ResourceError::kDataOutOfBounds},
        // OS/2 images use another resource scheme.
        ContainerCase{"Os2Ne",
                      [] {
                        // The image also carries a version resource with the usual IDs, so the
                        // target system is what makes the lookup refuse it.
                        build::NeImage image;
                        image.target_os = 1;
                        image.resources.push_back({0x8010, 0x8001, Block(BlockLayout::Ansi16)});
                        return build::BuildNe(image);
                      },
                      [](Built& b) { return b.at("ne_header") + 0x36; },
                      ResourceError::kUnsupportedTarget},
        ContainerCase{"NeEmptyResourceTable", [] { return build::BuildNe(build::NeImage{}); },
                      [](Built& b) { return b.at("ne_rsrctab"); },
                      ResourceError::kNoVersionResource},
        ContainerCase{"NeTableOfSizeZero", [] { return Ne(); },
                      [](Built& b) {
                        const std::size_t ne = b.at("ne_header");
                        // The words at 0x24 and 0x26 are the starts of the resource table and of
                        // the table after it. Making them equal leaves a resource table of no
                        // bytes, which counts as having no resources.
                        PutWord(b.bytes, ne + 0x26, ReadWord(b.bytes, ne + 0x24));
                        return ne + 0x24;
                      },
                      ResourceError::kNoResources},
        ContainerCase{"NeShiftSixteen", [] { return Ne(); },
                      [](Built& b) {
                        // The table opens with the alignment shift. Shifts 4 and 9 are accepted in
                        // the test above, while 16 has to be refused.
                        PutWord(b.bytes, b.at("ne_rsrctab"), 16);
                        return b.at("ne_rsrctab");
                      },
                      ResourceError::kBadAlignmentShift},
        ContainerCase{"NeTableBeforeItsHeaderEnd", [] { return Ne(); },
                      [](Built& b) {
                        // The table offset is relative to the NE header, which is 64 bytes long,
                        // so 0x20 would place the table inside the header.
                        PutWord(b.bytes, b.at("ne_header") + 0x24, 0x20);
                        return b.at("ne_header") + 0x24;
                      },
                      ResourceError::kBadResourceTable},
        // A resource count running past the table (bounded by ne_restab).
        ContainerCase{"NeCountPastTheTable", [] { return Ne(); },
                      [](Built& b) {
                        // After the shift word comes the first type record, with its ID at +2 and
                        // its resource count at +4. At 12 bytes per resource, 0x1000 of them need
                        // 49,152 bytes. The fault names the start of the type record, not the
                        // count.
                        PutWord(b.bytes, b.at("ne_rsrctab") + 4, 0x1000);
                        return b.at("ne_rsrctab") + 2;
                      },
                      ResourceError::kBadResourceTable},
        ContainerCase{"NeOtherId", [] { return Ne(); },
                      [](Built& b) {
                        // The ID is at +6 in a resource record, and 0x8002 is integer ID 2. No
                        // single record is at fault when nothing matches, so the table's start is
                        // reported.
                        PutWord(b.bytes, b.at("nameinfo#0") + 6, 0x8002);
                        return b.at("ne_rsrctab");
                      },
                      ResourceError::kNoVersionResource},
        ContainerCase{"NeDataPastTheFile", [] { return Ne(); },
                      [](Built& b) {
                        // The record's first word is the data offset in alignment units: 0xFFFF
                        // shifted by 4 is 1,048,560, beyond the end of this small image.
                        PutWord(b.bytes, b.at("nameinfo#0"), 0xFFFF);
                        return b.at("nameinfo#0");
                      },
                      ResourceError::kDataOutOfBounds},
        ContainerCase{"ElfOtherSectionName",
                      [] { return build::BuildElf(Block(BlockLayout::Unicode32), ".rsrc"); },
                      [](Built& b) { return std::size_t{ReadDword(b.bytes, 0x28)}; },
                      ResourceError::kNoVersionResource},
        ContainerCase{"ElfBigEndian", [] { return Elf(); },
                      [](Built& b) -> std::size_t {
                        // Byte 5 of the identification gives the byte order, where 2 means
                        // big-endian. The fault is placed at byte 4, where the class and byte
                        // order fields begin.
                        b.bytes[5] = 2;
                        return 4;
                      },
                      ResourceError::kUnknownFormat},
        ContainerCase{"ElfNameTableIndexOutOfRange", [] { return Elf(); },
                      [](Built& b) -> std::size_t {
                        // The index of the name table is set to the section count, the smallest
                        // value out of range, since valid indexes end one below the count.
                        PutWord(b.bytes, 0x3E, ReadWord(b.bytes, 0x3C));
                        return 0x3E;
                      },
                      ResourceError::kBadStringTable},
        ContainerCase{"ElfSectionTablePastTheFile", [] { return Elf(); },
                      [](Built& b) {
                        // At 64 bytes per ELF64 section header, 65535 of them need 4,194,240
                        // bytes. The fault names the start of the table, read from the header at
                        // 0x28.
                        PutWord(b.bytes, 0x3C, 0xFFFF);
                        return std::size_t{ReadDword(b.bytes, 0x28)};
                      },
                      ResourceError::kBadSectionTable},
        ContainerCase{"ElfSectionPastTheFile", [] { return Elf(); },
                      [](Built& b) {
                        // In ELF64 the section's file offset is at +0x18. Patching its low dword
                        // moves the data past the end while the section header itself stays
                        // readable.
                        PutDword(b.bytes, b.at("version_section_header") + 0x18, 0xFFFFFF00);
                        return b.at("version_section_header");
                      },
                      ResourceError::kDataOutOfBounds}),
    [](const auto& p) { return std::string(p.param.name); });

// ELF32 has other field offsets than the builder's ELF64: laid out here by hand, with the
// section name table at index 1 and the version section at index 2.
TEST(VersionLocatorTest, ReadsElf32SectionHeaders) {
  const Bytes block = Block(BlockLayout::Unicode32);
  // The explicit length keeps the embedded zero bytes; built from the bare literal, the string
  // would end at the first one and be empty. The names start at offsets 1 and 11, which are the
  // values given to the section headers below.
  const std::string names = std::string("\0.shstrtab\0.rsrc_version\0", 26);
  // Room for all of it from the start: GCC's -O2 flow analysis misreads a copy past the first
  // 52 bytes of a vector made at that size as a write out of bounds (-Warray-bounds).
  Bytes elf;
  elf.reserve(1024);
  // An ELF32 header is 52 bytes long, and fields not set below stay zero.
  elf.resize(52, 0);
  // After the magic bytes come class 1 for 32-bit, data 1 for little-endian and version 1.
  elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[4] = 1, elf[5] = 1, elf[6] = 1;
  // Adds the bytes at the current end, pads with zeros to a multiple of 4 and returns where they
  // start. The 26 name bytes put at 52 end at 78, so the block that follows starts at 80.
  const auto append = [&elf](const auto& bytes) {
    const std::size_t at = elf.size();
    elf.resize((at + bytes.size() + 3) / 4 * 4, 0);
    std::copy(bytes.begin(), bytes.end(), elf.begin() + static_cast<std::ptrdiff_t>(at));
    return at;
  };
  const std::size_t names_at = append(names);
  const std::size_t block_at = append(block);
  const std::size_t headers_at = elf.size();
  // Three headers of 40 bytes are reserved. The one at index 0 is left all zero, as ELF requires
  // of the first section header.
  elf.resize(headers_at + 3 * 40, 0);
  PutDword(elf, 0x20, static_cast<std::uint32_t>(headers_at));  // e_shoff
  PutWord(elf, 0x2E, 40);                                       // e_shentsize
  PutWord(elf, 0x30, 3);                                        // e_shnum
  PutWord(elf, 0x32, 1);                                        // e_shstrndx
  // Fills in the ELF32 fields for name, type, file offset and size. The last two are at +0x10 and
  // +0x14, where ELF64 has other fields.
  const auto section = [&](std::size_t index, std::uint32_t name, std::size_t at,
                           std::size_t size) {
    const std::size_t header = headers_at + index * 40;
    PutDword(elf, header, name);
    PutDword(elf, header + 4, index == 1 ? 3 : 1);  // SHT_STRTAB, SHT_PROGBITS
    PutDword(elf, header + 0x10, static_cast<std::uint32_t>(at));
    PutDword(elf, header + 0x14, static_cast<std::uint32_t>(size));
  };
  section(1, 1, names_at, names.size());
  section(2, 11, block_at, block.size());
  const auto found = Locate(elf);
  ASSERT_TRUE(found.has_value()) << ResourceErrorName(found.error().error);
  // ELF sizes are not rounded, so the padding that append may add after the block must not appear
  // in the size.
  EXPECT_EQ(*found, (ResourceLocation{ImageKind::kElf, block_at,
                                      static_cast<std::uint32_t>(block.size())}));
}

// A data size past the file is clamped to the file-backed part of the section.
TEST(VersionLocatorTest, ClampsTheDataSizeToTheFile) {
  Built built = Pe();
  PutDword(built.bytes, built.at("data_entry#0") + 4, 0x7FFFFFFF);
  const auto found = Locate(built.bytes);
  ASSERT_TRUE(found.has_value());
  const std::size_t section_end = ReadDword(built.bytes, SectionField(built, 20)) +
                                  ReadDword(built.bytes, SectionField(built, 16));
  // The data can reach as far as the section's raw bytes or the end of the file, whichever comes
  // first. With a section end of 0x600, a file of 0x580 bytes and data at 0x460, the size is
  // 0x120.
  EXPECT_EQ(found->size, std::min(section_end, built.bytes.size()) - built.at("version_data"));
  // A second bound that does not depend on the sum above, far below the 0x7FFFFFFF written into
  // the entry.
  EXPECT_LT(found->size, 0x10000u);
}

// Without the terminating zero type the table's bound ends the walk.
TEST(VersionLocatorTest, NeTableWithoutTerminatorIsBoundedByItsSize) {
  build::NeImage image;
  image.terminate_table = false;
  // A resource of another type comes first, so the walk has to step over one type record before it
  // reaches the version resource.
  image.resources.push_back({0x8003, 0x8001, Bytes(32, 0)});
  image.resources.push_back({0x8010, 0x8001, Block(BlockLayout::Ansi16)});
  Built built = build::BuildNe(image);
  const auto found = Locate(built.bytes);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->offset, built.at("version_data"));

  // With the version resource gone, the walk comes to the table's end without a match or a
  // terminator. That has to be reported as no version resource, not as a damaged table.
  image.resources.pop_back();
  built = build::BuildNe(image);
  EXPECT_EQ(Locate(built.bytes).error().error, ResourceError::kNoVersionResource);
}

}  // namespace
}  // namespace win32
