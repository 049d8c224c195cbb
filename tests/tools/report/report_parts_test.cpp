// The parts of tamsel-report's batch one at a time: the text it writes, what it takes for a
// disk image, the records its workers send, and where its names come from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/storage/container_formats.h"
#include "report/folder_parts.h"
#include "report/image_magic.h"
#include "report/in_order.h"
#include "report/inputs.h"
#include "report/options.h"
#include "report/progress.h"
#include "report/record.h"
#include "report/time_limits.h"
#include "report/utf8.h"
#include "report/wire.h"
#include "report/writers.h"

namespace tamsel::report {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Owns a temporary directory for the length of a test: the constructor makes it and the destructor
// removes it with everything the test wrote below it, so paths taken from Path() are good only
// while the object lives.
class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (fs::temp_directory_path() / "tamsel-report-parts-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it gets the mutable buffer of templ, which
    // afterwards holds the real name. The failure is recorded with ADD_FAILURE because the ASSERT
    // macros return from the function, which a constructor does not allow.
    if (::mkdtemp(templ.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = templ;
  }
  ~ScratchDir() {
    // The error_code overload keeps remove_all from throwing on a file it cannot delete; an
    // exception leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Makes missing parent directories first, so a test can name a deep path in one go. An existing
// file is truncated, and the temporary stream closes at the end of its statement, so the bytes can
// be read back as soon as this returns.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Checks each input twice, through ValidUtf8 and through the JSON library, so the two cannot drift
// apart on how many U+FFFD they write. A sequence cut short gives one for the whole prefix (E2
// 82), while bytes that can never start or continue a sequence give one apiece (C0 AF gives two,
// ED A0 80 three).
TEST(ReportText, InvalidUtf8IsReplacedAsTheJsonLibraryReplacesIt) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"plain", "plain"},
      {"W\xC3\xADndows", "W\xC3\xADndows"},
      {"WIN\xC9\xFF", "WIN\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut short at the end
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                            // cut short before ASCII
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ValidUtf8(c.bytes), c.expected);
    // The replace handler substitutes U+FFFD where the default one would throw on invalid bytes.
    // With ASCII escaping off the text is dumped as UTF-8, and parsing it back takes off the
    // quotes and escapes before the comparison.
    const std::string dumped =
        nlohmann::json(c.bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(nlohmann::json::parse(dumped).get<std::string>(), c.expected);
  }
}

// A comma, a double quote, a line feed or a carriage return makes the field quoted, and quotes
// inside it are doubled. Semicolons and trailing spaces do not, and invalid UTF-8 is replaced on
// the way.
TEST(ReportText, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    std::string field, expected;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"semi;colon and space ", "semi;colon and space "},
      {"WIN\xC9", "WIN\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvField(c.field), c.expected) << c.field;
  }
}

TEST(ReportText, IsoDateOnlyForValidDosDates) {
  // Packs a DOS date into the upper 16 bits and leaves the time at zero: years since 1980 from bit
  // 9, the month from bit 5, the day in the low five bits. 1995-07-11 is 15<<9 | 7<<5 | 11 =
  // 0x1EEB, so the stamp is 0x1EEB0000.
  const auto stamp = [](unsigned year, unsigned month, unsigned day) {
    return static_cast<std::uint32_t>((((year - 1980) << 9) | (month << 5) | day) << 16);
  };
  EXPECT_EQ(IsoDate(stamp(1995, 7, 11)), "1995-07-11");
  EXPECT_EQ(IsoDate(stamp(1996, 2, 29)), "1996-02-29");
  // The day is checked against the real calendar: 29 February passes for 1996, a leap year, and
  // fails for 1997.
  EXPECT_EQ(IsoDate(stamp(1997, 2, 29)), std::nullopt);
  EXPECT_EQ(IsoDate(stamp(1995, 13, 1)), std::nullopt);
  EXPECT_EQ(IsoDate(stamp(1995, 4, 0)), std::nullopt);
  // Zero decodes to month 0 and day 0, and all ones to month 15, so neither is a date.
  EXPECT_EQ(IsoDate(0), std::nullopt);
  EXPECT_EQ(IsoDate(0xFFFFFFFF), std::nullopt);
}

// Builds a zero-filled buffer and lays each text over it at its offset. A patch has to fit inside
// size: one running over the end would lengthen the buffer, and an offset beyond it makes replace
// throw.
std::string Sector(std::initializer_list<std::pair<std::size_t, std::string>> patches,
                   std::size_t size = 4096) {
  std::string bytes(size, '\0');
  for (const auto& [offset, text] : patches) {
    bytes.replace(offset, text.size(), text);
  }
  return bytes;
}

// LooksLikeDiskImage gets the first bytes of a file and, where a case needs them, its last ones.
// Only the fixed VHD needs the tail, since its signature sits in a footer.
TEST(ReportImageMagic, ImagesAreToldByContent) {
  const std::string boot_end = "\x55\xAA";
  // In the partition table cases the entry starts at 446 with its boot flag and has its type four
  // bytes on, at 450. The 55 AA at 510 is not enough alone: a flag of 0x42 or an empty table is
  // refused. Literals with a NUL inside carry the s suffix, without which the string would stop at
  // the NUL.
  const struct {
    const char* name;
    std::string head, tail;
    bool image;
  } cases[] = {
      {"dynamic VHD", Sector({{0, "conectix"}}), "", true},
      {"fixed VHD: footer at the end", Sector({}), Sector({{0, "conectix"}}, 512), true},
      {"sparse VMDK", Sector({{0, "KDMV"}}), "", true},
      {"VMDK descriptor", Sector({{0, "# Disk DescriptorFile\n"}}), "", true},
      {"qcow2", Sector({{0, "QFI\xFB"}}), "", true},
      {"VDI", Sector({{0, "<<< Oracle VM VirtualBox Disk Image >>>"}, {0x40, "\x7F\x10\xDA\xBE"}}),
       "", true},
      {"E01", Sector({{0, "EVF\x09\x0D\x0A\xFF\x00"s}}), "", true},
      {"7 bytes of E01 magic and a wrong eighth", Sector({{0, "EVF\x09\x0D\x0A\xFF\x01"s}}), "",
       false},
      {"ESX sparse VMDK", Sector({{0, "COWD"}}), "", true},
      {"VHDX", Sector({{0, "vhdxfile"}}), "", true},
      {"fixed VHD of one sector: the footer is the whole file", Sector({{0, "conectix"}}, 512),
       Sector({{0, "conectix"}}, 512), true},
      {"VMDK descriptor under 512 bytes", "# Disk DescriptorFile\nversion=1\n", "", true},
      {"FAT boot sector", Sector({{0, "\xEB\x3C\x90"}, {510, boot_end}}), "", true},
      {"MBR with one partition", Sector({{446, "\x80"}, {450, "\x06"}, {510, boot_end}}), "", true},
      {"55 AA with a bad boot flag", Sector({{446, "\x42"}, {450, "\x06"}, {510, boot_end}}), "",
       false},
      {"55 AA with no partition", Sector({{510, boot_end}}), "", false},
      {"a text file", "just some notes\n", "", false},
      {"a PE file", Sector({{0, "MZ"}}), "", false},
      {"too short for a boot sector", Sector({{0, "\xEB\x3C\x90"}}, 100), "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LooksLikeDiskImage(c.head, c.tail), c.image) << c.name;
  }
}

// The names a disk's other files have, by the same table that opens them.
TEST(DiskParts, SegmentsFollowTheFirstByTheFormatsNumbering) {
  // The count is how many names to make after the first. The letter case of the extension is kept,
  // numbering may start at .000 or .001, and a name that cannot be the first of a set, such as
  // disk.002 or disk.img, gives an empty list.
  const struct {
    const char* first;
    unsigned count;
    std::vector<std::string> next;
  } cases[] = {
      {"disk.E01", 2, {"disk.E02", "disk.E03"}},
      {"a/disk.e01", 1, {"a/disk.e02"}},
      {"disk.Ex01", 1, {"disk.Ex02"}},
      {"disk.000", 2, {"disk.001", "disk.002"}},
      {"disk.001", 2, {"disk.002", "disk.003"}},
      {"disk.002", 2, {}},
      {"disk.img", 2, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::FollowingSegmentNames(c.first, c.count), c.next) << c.first;
  }
  // Past .E99: .EAA .. .EZZ, then .FAA.
  const auto many = win32::FollowingSegmentNames("d.E01", 98 + 26 * 26 + 1);
  // .E02 to .E99 are 98 names, indexes 0 to 97; .EAA to .EZZ are 26 * 26 = 676 more, indexes 98 to
  // 773; the one extra name asked for is .FAA at 774.
  EXPECT_EQ(many[97], "d.E99");
  EXPECT_EQ(many[98], "d.EAA");
  EXPECT_EQ(many[98 + 26 * 26 - 1], "d.EZZ");
  EXPECT_EQ(many.back(), "d.FAA");
}

// Raw pieces are told by name alone, as pc-f001.vmdk is with no format and an empty head. For E01
// the segment number in the header decides, so renamed.E01 is a part although its name says it is
// the first.
TEST(DiskParts, APartIsToldByItsNameOrHeader) {
  const std::string sparse_extent = Sector({{0, "KDMV"}});  // no descriptor of its own
  std::string segment = Sector({{0, "EVF\x09\x0D\x0A\xFF\x00"s}});
  // The segment number follows the 8-byte signature and one more byte, low byte first, so a 2 at
  // offset 9 makes this the second segment. first_segment below has 1 there.
  segment[9] = 2;
  const std::string first_segment = Sector({{0, "EVF\x09\x0D\x0A\xFF\x00\x01\x01"s}});
  const struct {
    const char* name;
    std::optional<win32::Format> format;
    std::string head;
    bool part;
  } cases[] = {
      {"pc-flat.vmdk", win32::Format::kRaw, Sector({}), true},
      {"pc-f001.vmdk", std::nullopt, "", true},
      {"pc-s001.vmdk", win32::Format::kVmdk, sparse_extent, true},
      {"pc.vmdk", win32::Format::kVmdk, Sector({{0, "# Disk DescriptorFile\n"}}), false},
      {"pc-000001.vmdk", win32::Format::kVmdk, Sector({{0, "# Disk DescriptorFile\n"}}), false},
      {"disk.E02", win32::Format::kE01, segment, true},
      {"renamed.E01", win32::Format::kE01, segment, true},
      {"disk.E01", win32::Format::kE01, first_segment, false},
      {"disk.002", win32::Format::kRaw, Sector({}), true},
      {"disk.001", win32::Format::kRaw, Sector({}), false},
      {"disk.000", win32::Format::kRaw, Sector({}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::PartOfAnotherDisk(c.name, c.format, c.head).has_value(), c.part) << c.name;
  }
}

TEST(DiskParts, AFileNamesItsExtentsAndParents) {
  // The parent's hint stands before the extents in the text, yet the expected list has the extents
  // first, in their own order, and the parent last.
  const std::string descriptor =
      "# Disk "
      "DescriptorFile\nparentFileNameHint=\"base.vmdk\"\ncreateType=\"twoGbMaxExtentSparse\"\n"
      "RW 4192256 SPARSE \"pc-s001.vmdk\"\nRW 2048 SPARSE \"pc-s002.vmdk\"\n";
  EXPECT_EQ(win32::NamedParts(win32::Format::kVmdk, descriptor),
            (std::vector<std::string>{"pc-s001.vmdk", "pc-s002.vmdk", "base.vmdk"}));
  // The backing name's offset is a 64-bit field at 8 and its length a 32-bit field at 16. Being
  // big-endian, a 0x02 in byte 14 reads as 0x200, and an 8 in byte 19 is the length of "base.img".
  std::string qcow = Sector({{0, "QFI\xFB"}, {0x200, "base.img"}});
  qcow[14] = 0x02;  // backing name at 0x200 (big-endian)
  qcow[19] = 8;     // of 8 bytes
  EXPECT_EQ(win32::NamedParts(win32::Format::kQcow, qcow), std::vector<std::string>{"base.img"});
  // A differencing VHD's parent by the file name of its UTF-16BE name, as the module finds it:
  // one outside ASCII once matched no file at all.
  std::string vhd = Sector({{0, "conectix"}, {63, "\x04"}, {512, "cxsparse"}});
  // The last character lies beyond 16 bits and takes two UTF-16 units, so the reader has to join a
  // surrogate pair into one four-byte UTF-8 character, as well as drop the Windows folders before
  // the name.
  const std::u16string parent = u"C:\\VMs\\B\u00e4se\U0001F600.vhd";
  // The name field starts 64 bytes into the header at 512, so unit i lands at 576 + 2 * i, high
  // byte first. The zeros after the last unit end the name.
  for (std::size_t i = 0; i < parent.size(); ++i) {
    vhd[512 + 64 + 2 * i] = static_cast<char>(parent[i] >> 8);
    vhd[512 + 64 + 2 * i + 1] = static_cast<char>(parent[i] & 0xFF);
  }
  EXPECT_EQ(win32::NamedParts(win32::Format::kVhd, vhd),
            std::vector<std::string>{"B\xC3\xA4se\xF0\x9F\x98\x80.vhd"});
}

// A differencing VHDX as far as its parent locator: the region table at 192 KiB naming the
// metadata region at 1 MiB, whose table lists the file parameters (HasParent) and the locator.
struct VhdxLayout {
  // Key and value of each locator entry, written in this order. VhdxBytes widens every char to one
  // 16-bit unit, so the texts must be ASCII.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::uint32_t flags = 2;            // HasParent
  std::uint32_t locator_entries = 0;  // as stored; the pairs' number when 0
  std::uint32_t locator_length = 0;   // as stored; its true length when 0
  // Only the stored count: the table gets its two real entries whatever this says.
  std::uint16_t metadata_entries = 2;
  std::size_t value_past_end = 0;  // moves the first value this far past the locator's end
};

// Lays out just the structures on the way to the locator and leaves the rest zero. With a default
// layout apart from its pairs the result is consistent; the other fields make one stored number
// lie while the real data stays put, so a test can aim at a single bounds check.
std::vector<std::uint8_t> VhdxBytes(const VhdxLayout& layout) {
  std::vector<std::uint8_t> bytes((1u << 20) + 128 * 1024, 0);
  // Neither helper checks the buffer's size, so what is written must fit. The locator starts 64
  // KiB + 8 into the metadata region, which leaves it just under 64 KiB for entries and text.
  const auto put = [&](std::size_t at, const void* data, std::size_t size) {
    std::memcpy(bytes.data() + at, data, size);
  };
  // Stores the low width bytes of value, lowest first; higher bits are dropped without a word.
  const auto put_le = [&](std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  // The GUIDs as stored: the first three fields little-endian.
  const std::uint8_t metadata_region[16] = {0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B,
                                            0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
  const std::uint8_t parameters[16] = {0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D,
                                       0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
  const std::uint8_t locator_item[16] = {0x2D, 0x5F, 0xD3, 0xA8, 0x0B, 0xB3, 0x4D, 0x45,
                                         0xAB, 0xF7, 0xD3, 0xD8, 0x48, 0x34, 0xAB, 0x0C};
  const std::uint8_t locator_type[16] = {0xB7, 0xEF, 0x4A, 0xB0, 0x9E, 0xD1, 0x81, 0x4A,
                                         0xB7, 0x89, 0x25, 0xB8, 0xE9, 0x44, 0x59, 0x13};
  put(0, "vhdxfile", 8);
  const std::size_t table = 192 * 1024, metadata = 1u << 20;
  put(table, "regi", 4);
  // One region entry follows the 16-byte table header: its GUID at 16, then the region's file
  // offset in 8 bytes at 32 and its length in 4 bytes at 40.
  put_le(table + 8, 1, 4);
  put(table + 16, metadata_region, 16);
  put_le(table + 32, metadata, 8);
  put_le(table + 40, 64 * 1024, 4);
  put(metadata, "metadata", 8);
  // Metadata entries are 32 bytes each from offset 32: a GUID, then the item's offset at +16 and
  // its length at +20. The parameters' entry therefore has them at 48 and 52, and the locator's,
  // at 64, has them at 80 and 84. Item offsets count from the start of the metadata region.
  put_le(metadata + 10, layout.metadata_entries, 2);
  put(metadata + 32, parameters, 16);
  put_le(metadata + 48, 64 * 1024, 4);
  put_le(metadata + 52, 8, 4);
  // The flags are the second 4 bytes of the 8-byte file parameters, hence the + 4; the locator
  // comes directly after that item.
  put_le(metadata + 64 * 1024 + 4, layout.flags, 4);
  // The locator: its header, its entries, then the UTF-16LE keys and values.
  const std::size_t locator = metadata + 64 * 1024 + 8;
  put(locator, locator_type, 16);
  put_le(locator + 18, layout.locator_entries ? layout.locator_entries : layout.pairs.size(), 2);
  // Texts begin after the 20-byte header and the 12-byte entries, at 20 + 12 * 4 = 68 for four
  // pairs. The offset counts from the locator's start, and once the loop is done it equals the
  // locator's true length.
  std::size_t text = 20 + 12 * layout.pairs.size();
  for (std::size_t i = 0; i < layout.pairs.size(); ++i) {
    const std::size_t entry = locator + 20 + 12 * i;
    // An entry holds the key's offset, the value's offset, the key's length and the value's length
    // at 0, 4, 8 and 10. Offsets take 4 bytes and lengths 2, hence the two strides; lengths are in
    // bytes, twice the number of characters.
    for (int part = 0; part < 2; ++part) {
      const std::string& value = part == 0 ? layout.pairs[i].first : layout.pairs[i].second;
      put_le(entry + 4 * static_cast<std::size_t>(part), text, 4);
      put_le(entry + 8 + 2 * static_cast<std::size_t>(part), 2 * value.size(), 2);
      for (const char c : value) {
        put_le(locator + text, static_cast<unsigned char>(c), 2);
        text += 2;
      }
    }
  }
  // 24 is the first entry's value offset: 20 bytes of header, then 4 for the key's offset. This
  // has to come after the loop, which writes the true offset there and only then knows where the
  // locator ends.
  if (layout.value_past_end != 0) {
    put_le(locator + 24, text + layout.value_past_end, 4);
  }
  // The locator's own table entry is written last because its length is not known until the texts
  // are laid out.
  put(metadata + 64, locator_item, 16);
  put_le(metadata + 80, 64 * 1024 + 8, 4);
  put_le(metadata + 84, layout.locator_length ? layout.locator_length : text, 4);
  return bytes;
}

// The locator is read with bounded reads: a length, a count or an offset out of range is no
// locator, never a read past it.
TEST(DiskParts, ADifferencingVhdxsLocatorIsReadWithinItsBounds) {
  // The order matters: the checks below take the relative, volume and absolute paths from indexes
  // 1, 2 and 3.
  const std::vector<std::pair<std::string, std::string>> hyper_v = {
      {"parent_linkage", "{83ed0ec3-24c8-49a6-a959-5e4bf1288bfb}"},
      {"relative_path", "..\\base\\base.vhdx"},
      {"volume_path", "\\\\?\\Volume{26A21BDA-A627-11D7-9931-806E6F6E6963}\\VMs\\base.vhdx"},
      {"absolute_win32_path", "\\\\?\\d:\\VMs\\base.vhdx"}};
  // The layouts are filled by position: pairs, flags, stored locator entries, stored locator
  // length, metadata entries, value_past_end. In the last case the value moved out of range is
  // parent_linkage, which gives no path, and the locator is refused all the same.
  const struct {
    const char* name;
    VhdxLayout layout;
    bool read;
  } cases[] = {
      {"as Hyper-V writes it", {hyper_v}, true},
      {"no HasParent: not differencing", {hyper_v, 0}, false},
      {"more entries than the locator holds", {hyper_v, 2, 5000}, false},
      {"a locator longer than any", {hyper_v, 2, 0, 1u << 20}, false},
      {"more metadata entries than a table holds", {hyper_v, 2, 0, 0, 4000}, false},
      {"a value past the locator's end", {hyper_v, 2, 0, 0, 2, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = VhdxBytes(c.layout);
    const auto paths = win32::VhdxParentLocator(win32::MemorySource(bytes));
    // ASSERT stops here when the outcome is wrong, so the path checks run only for a case that was
    // meant to be read.
    ASSERT_EQ(paths.has_value(), c.read);
    if (paths) {
      EXPECT_EQ(paths->relative, hyper_v[1].second);
      EXPECT_EQ(paths->volume, hyper_v[2].second);
      EXPECT_EQ(paths->absolute, hyper_v[3].second);
    }
  }
  // Cut short anywhere before the locator's end, it is none.
  std::vector<std::uint8_t> bytes = VhdxBytes({hyper_v});
  // Each cut ends at a later stage: after the signature, after the region table, exactly where the
  // metadata region would start, and inside the locator. The last leaves 40 - 8 = 32 bytes of it,
  // enough for its header and first entry but for no text.
  for (const std::size_t size : {std::size_t{100}, std::size_t{200 * 1024}, std::size_t{1u << 20},
                                 (std::size_t{1} << 20) + 64 * 1024 + 40}) {
    EXPECT_FALSE(win32::VhdxParentLocator(
        win32::MemorySource(std::span<const std::uint8_t>(bytes).first(size))))
        << size;
  }
}

// Where a VHDX's parent is looked for: the relative path first, then each path's file name
// beside the child; a "relative" path with a drive or a leading separator is none.
TEST(DiskParts, AVhdxParentIsLookedForByItsRelativePathFirst) {
  const struct {
    win32::VhdxParentPaths paths;
    std::vector<std::string> candidates;
  } cases[] = {
      {{".\\base.vhdx", "", "C:\\VMs\\base.vhdx"}, {"base.vhdx"}},
      {{"..\\base\\base.vhdx", "", "D:\\VMs\\base\\base.vhdx"}, {"../base/base.vhdx", "base.vhdx"}},
      {{"..\\a\\one.vhdx", "\\\\?\\Volume{26A2}\\two.vhdx", "\\\\?\\d:\\three.vhdx"},
       {"../a/one.vhdx", "one.vhdx", "two.vhdx", "three.vhdx"}},
      {{"C:\\VMs\\base.vhdx", "", ""}, {"base.vhdx"}},
      {{"\\VMs\\base.vhdx", "", ""}, {"base.vhdx"}},
      {{"", "", "d:\\base.vhdx"}, {"base.vhdx"}},
      {{"", "", ""}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::VhdxParentCandidates(c.paths), c.candidates) << c.paths.relative;
  }
}

// A folder's parts: a VirtualBox machine's base disk is its snapshot's part, found by UUID from
// the `Snapshots` folder below; segments and extents are parts of the file that names them.
TEST(DiskParts, AFolderKnowsWhichOfItsFilesArePartsOfAnother) {
  // Takes the format from the head alone, with an empty tail, as the images below all have their
  // signature near the start.
  const auto image = [](std::string head) {
    FileBytes bytes;
    bytes.head = std::move(head);
    bytes.format = win32::FormatOf(bytes.head, "");
    return bytes;
  };
  const std::string vdi = Sector({{0x40, "\x7F\x10\xDA\xBE"}});
  // A VDI's own UUID is at 0x188 and its parent's at 0x1A8. The snapshot's parent field repeats
  // the 0x11 bytes of Machine.vdi, which ties the two together, while Other.vdi has a UUID that no
  // file refers to.
  std::string machine = vdi;
  machine.replace(0x188, 16, std::string(16, '\x11'));
  std::string snapshot = vdi;
  snapshot.replace(0x188, 16, std::string(16, '\x22'));
  snapshot.replace(0x1A8, 16, std::string(16, '\x11'));
  std::string other = vdi;
  other.replace(0x188, 16, std::string(16, '\x33'));
  const std::string e01 = Sector({{0, "EVF\x09\x0D\x0A\xFF\x00\x01\x01"s}});
  std::string e02 = e01;
  // Segment number 2. The same bytes serve for lone.E03, which becomes an orphan because no
  // lone.E01 is added.
  e02[9] = 2;

  FolderParts parts;
  parts.Add("Machine.vdi", image(machine));
  parts.Add("Other.vdi", image(other));
  parts.Add("disk.E01", image(e01));
  parts.Add("disk.E02", image(e02));
  parts.Add("lone.E03", image(e02));
  parts.Add("notes.txt", std::nullopt);
  // A snapshot is added without a name: it lies outside the folder and only serves to claim a file
  // in it.
  parts.AddSnapshot(image(snapshot));
  // Finish comes after every file and snapshot is in and before the first question, since a claim
  // can depend on a file added later.
  parts.Finish();
  EXPECT_TRUE(parts.Claimed("Machine.vdi"));
  EXPECT_FALSE(parts.Claimed("Other.vdi"));
  EXPECT_FALSE(parts.Claimed("disk.E01"));
  EXPECT_TRUE(parts.Claimed("disk.E02"));
  // A part whose owner is in the folder is claimed, not orphaned; Orphan has a reason to give only
  // when the first segment is absent.
  EXPECT_EQ(parts.Orphan("disk.E02"), std::nullopt);
  EXPECT_EQ(parts.Orphan("lone.E03"), "a segment of an E01 whose first segment is not here");
  EXPECT_FALSE(parts.Image("notes.txt"));
}

// Covers the values an encoder could lose: a name with a byte that is not UTF-8, a missing path,
// an empty version, a size of -1 and a stamp with all bits set. The two installations differ in nt
// and in having a partition, so an optional is stored both filled and empty.
InputRecord FullRecord() {
  InstallationFacts facts;
  facts.name = "disk.vhd@2:\\WIN\xC9";
  facts.os_major = 4;
  facts.os_minor = 10;
  facts.os_build = 67766222;
  facts.os_platform_id = 1;
  facts.os = "Windows98";
  facts.winsock = "2.2";
  facts.dun = "Win98";
  facts.winsock_file = {"C:\\WINDOWS\\SYSTEM\\ws2_32.dll", "4.10.1998", 65536, 615227424};
  facts.dun_file = {std::nullopt, "", -1, 0xFFFFFFFF};
  facts.image = ImageFacts{
      "VHD dynamic", PartitionFacts{2, "DOS FAT32 (0x0c)", 32256, 1 << 30, "Basic data partition"},
      "FAT32"};
  InstallationFacts second = facts;
  second.nt = true;
  second.image->partition.reset();
  return InputRecord{"disk.vhd", {facts, second}, std::nullopt};
}

// The second record has an error and no installations, so both shapes of a result are tried.
TEST(ReportRecord, RoundTripsAndRefusesEveryTornCopy) {
  const InputRecord errors{"/x", {}, "no such file or directory"};
  for (const InputRecord& record : {FullRecord(), errors}) {
    const std::string bytes = EncodeRecord(record);
    EXPECT_EQ(DecodeRecord(bytes), record);
    // A worker killed mid-write leaves any prefix; none may pass for a record.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      ASSERT_EQ(DecodeRecord(bytes.substr(0, cut)), std::nullopt) << cut;
    }
    // A byte left over is refused too, so a decoder has to use up its input exactly.
    EXPECT_EQ(DecodeRecord(bytes + "x"), std::nullopt);
  }
}

TEST(ReportWire, FramesComeWholeOrNotAtAll) {
  // A frame is a 4-byte length and then that many bytes. The buffer first holds 7 of the 9 bytes
  // of "hello"; once the rest arrives the frame is cut off its front and the 2 bytes of the next
  // prefix stay for later.
  WireWriter prefix;
  prefix.U32(5);
  std::string buffer = prefix.Bytes() + "hel";
  bool damaged = false;
  EXPECT_EQ(TakeFrame(buffer, damaged), std::nullopt);
  buffer += "lo" + prefix.Bytes().substr(0, 2);
  EXPECT_EQ(TakeFrame(buffer, damaged), "hello");
  EXPECT_EQ(buffer, prefix.Bytes().substr(0, 2));
  EXPECT_FALSE(damaged);

  // A length above kMaxFrame is damage at once, even with no payload there. Treated as merely
  // incomplete, it would keep the reader waiting for bytes that may never come.
  WireWriter huge;
  huge.U32(kMaxFrame + 1);
  std::string torn = huge.Bytes();
  EXPECT_EQ(TakeFrame(torn, damaged), std::nullopt);
  EXPECT_TRUE(damaged);
}

// Runs a source to its end as a caller's loop would: take names while there are any and call Fill
// when none is ready. The guard bounds the number of steps, so a source that keeps asking for more
// without ending fails the test instead of looping for good.
std::vector<std::string> Drain(NameSource& source) {
  std::vector<std::string> names;
  std::string name;
  for (int guard = 0; guard < 10000; ++guard) {
    const NameSource::Status status = source.Next(name);
    if (status == NameSource::Status::kEnd) {
      return names;
    }
    if (status == NameSource::Status::kName) {
      names.push_back(name);
    } else {
      source.Fill();
    }
  }
  ADD_FAILURE() << "the source never ended";
  return names;
}

// Empty names are dropped, a last name without a separator counts, and with NUL as the separator a
// newline is an ordinary character of the name.
TEST(ReportInputs, ListsAreSplitAsXargsSplitsThem) {
  const struct {
    const char* name;
    char separator;
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"lines", '\n', "a\nb c\n\nd", {"a", "b c", "d"}},
      {"NUL-separated names holding newlines",
       '\0',
       "one\ntwo\0\0three\n\0"s,
       {"one\ntwo", "three\n"}},
      {"nothing", '\n', "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Fed in three-byte pieces from another thread, as a slow producer would.
    std::thread feeder([&, fd = ends[1]] {
      // The pieces ignore where names end: "a\nb c\n\nd" arrives as "a\nb", " c\n" and "\nd", so a
      // name can be split between reads. Closing the write end afterwards is what lets the reader
      // see the end.
      for (std::size_t i = 0; i < c.bytes.size(); i += 3) {
        const std::string piece = c.bytes.substr(i, 3);
        EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      }
      ::close(fd);
    });
    StreamSource source(ends[0], true, c.separator, "standard input");
    // EXPECT and not ASSERT: returning before the join would destroy a running thread object,
    // which ends the program.
    EXPECT_EQ(Drain(source), c.names);
    feeder.join();
  }
}

TEST(ReportInputs, ProgressTotalIsKnownFromTheStartForOperandsAndListFiles) {
  // A list in a file is counted before a name is handed out; one on a pipe only once it has
  // ended. The count follows the splitting: empty names do not count, a last name without
  // its separator does.
  ScratchDir scratch;
  const struct {
    char separator;
    std::string bytes;
    std::uint64_t names;
  } cases[] = {
      {'\n', "a\nb c\n\nd", 3},
      {'\n', "\n\n", 0},
      {'\0', "one\ntwo\0\0three\n\0"s, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(CountNames(c.bytes, c.separator), c.names);
    const fs::path list = scratch.Path() / "list";
    WriteBytes(list, c.bytes);
    // The two operands and the list add up, so "a\nb c\n\nd" with its 3 names makes 5. Total is
    // asked before the first name is taken, and draining must then give just as many.
    Inputs file_and_operands;
    file_and_operands.Add(std::make_unique<ListSource>(std::vector<std::string>{"x", "y"}));
    file_and_operands.Add(
        std::make_unique<StreamSource>(::open(list.c_str(), O_RDONLY), true, c.separator, "list"));
    EXPECT_EQ(file_and_operands.Total(), c.names + 2);
    EXPECT_EQ(Drain(file_and_operands).size(), c.names + 2);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // These few bytes fit in the pipe's own buffer, so they can be written and the end closed
    // before anything reads, with no second thread.
    ASSERT_EQ(::write(ends[1], c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    ::close(ends[1]);
    StreamSource piped(ends[0], true, c.separator, "standard input");
    EXPECT_EQ(piped.Total(), std::nullopt);
    // WaitFd turns negative once the source has read to the end of its stream. Until then the
    // total is unknown, even though the writer has already closed.
    while (piped.WaitFd() >= 0) {
      piped.Fill();
    }
    // Ended, with the names read but not yet handed out.
    EXPECT_EQ(piped.Total(), c.names);
  }
}

TEST(ReportInputs, TreeSearchFindsImagesAndWindowsDirectoriesWithoutLeavingTheTree) {
  ScratchDir scratch;
  const fs::path root = scratch.Path() / "shelf";
  const fs::path outside = scratch.Path() / "outside";
  const std::string boot = Sector({{0, "\xEB\x3C\x90"}, {510, "\x55\xAA"}});
  // The directory and file names differ in case between pc1 and pc2, and both count as Windows
  // directories.
  WriteBytes(root / "pc1" / "WINDOWS" / "SYSTEM" / "KERNEL32.DLL", "MZ");
  // Below a Windows directory found nothing more is searched for.
  WriteBytes(root / "pc1" / "WINDOWS" / "nested" / "WINNT" / "system32" / "kernel32.dll", "MZ");
  WriteBytes(root / "pc1" / "WINDOWS" / "floppy.img", boot);
  WriteBytes(root / "pc2" / "winnt" / "System32" / "Kernel32.dll", "MZ");
  WriteBytes(root / "pc2" / "notes.txt", "text\n");
  // The extension is no help here: b.hdd and the bare name a are found by their bytes, and readme
  // is passed over by its own.
  WriteBytes(root / "disks" / "b.hdd", Sector({{0, "conectix"}}));
  WriteBytes(root / "disks" / "a", boot);
  WriteBytes(root / "disks" / "readme", "MZ not a disk");
  // A folder named SYSTEM with no kernel32.dll does not make a Windows directory.
  fs::create_directories(root / "pc3" / "WINDOWS" / "SYSTEM");
  // A Windows directory and an image that would both be found if the search followed a link. The
  // three links reach them by a directory, by a file and by the Windows directory itself, and none
  // may show in the result.
  WriteBytes(outside / "WINDOWS" / "SYSTEM" / "KERNEL32.DLL", "MZ");
  WriteBytes(outside / "stolen.img", boot);
  fs::create_directory_symlink(outside, root / "link-out");
  fs::create_symlink(outside / "stolen.img", root / "disks" / "c.img");
  fs::create_directory_symlink(outside / "WINDOWS", root / "pc4");

  TreeSource source(root.string());
  const std::string r = root.string();
  // The result is in path order whatever order the files were made in, which the exact comparison
  // depends on.
  EXPECT_EQ(Drain(source), (std::vector<std::string>{r + "/disks/a", r + "/disks/b.hdd",
                                                     r + "/pc1/WINDOWS", r + "/pc2/winnt"}));

  // A Windows directory named as the root is itself the one input.
  TreeSource windows((root / "pc2" / "winnt").string());
  EXPECT_EQ(Drain(windows), std::vector<std::string>{(root / "pc2" / "winnt").string()});
  // A root that cannot be opened is handed out, so that its error shows.
  TreeSource missing((root / "gone").string());
  EXPECT_EQ(Drain(missing), std::vector<std::string>{(root / "gone").string()});
}

TEST(ReportInputs, TreeSearchHandsOutFilesItCannotOpen) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root opens a file of mode 000; the batch test runs this as another user";
  }
  ScratchDir scratch;
  const fs::path root = scratch.Path() / "shelf";
  // Its content cannot be looked at, so it is handed out to let the failure show, while the
  // readable readme is judged by its bytes and left out.
  WriteBytes(root / "noread.vhd", Sector({{0, "conectix"}}));
  WriteBytes(root / "readme", "text\n");
  // Mode 000 does not hinder the clean-up, because removing a file needs rights on its directory
  // and not on the file.
  fs::permissions(root / "noread.vhd", fs::perms::none);
  TreeSource source(root.string());
  EXPECT_EQ(Drain(source), std::vector<std::string>{(root / "noread.vhd").string()});
  EXPECT_EQ(source.Total(), 1u);
}

TEST(ReportBatchParts, RecordsComeOutInInputOrder) {
  InOrder done;
  // Record 1 waits for record 0. After 0 and 1 have come out the next due is 2, which never
  // arrives, so record 3 stays held and TakeNext gives nothing.
  done.Put(1, InputRecord{"b", {}, "e"});
  EXPECT_EQ(done.TakeNext(), std::nullopt);
  done.Put(0, InputRecord{"a", {}, "e"});
  done.Put(3, InputRecord{"d", {}, "e"});
  EXPECT_EQ(done.Held(), 3u);
  EXPECT_EQ(done.TakeNext()->input, "a");
  EXPECT_EQ(done.TakeNext()->input, "b");
  EXPECT_EQ(done.TakeNext(), std::nullopt);
  EXPECT_EQ(done.Held(), 1u);
}

TEST(ReportBatchParts, WaitEndsAtTheEarliestTimeLimitOfABusyWorker) {
  using std::chrono::milliseconds;
  // A fixed time is passed in, so the sums below are exact and do not depend on how fast the test
  // runs.
  const Worker::Clock::time_point now{std::chrono::seconds(100)};
  std::vector<Worker> workers(4);
  workers[0].pid = 10;  // idle: no limit runs
  workers[1].pid = 11;
  workers[1].tasks.push_back({0, "a"});
  // At a limit of 2000 ms this worker has 500 ms left and the next one 1800, so the wait is 500,
  // or 100 where the caller caps it at that. A cap of -1 means none.
  workers[1].head_started = now - milliseconds(1500);
  workers[2].pid = 12;
  workers[2].tasks.push_back({1, "b"});
  workers[2].head_started = now - milliseconds(200);
  // workers[3] has not started.
  EXPECT_EQ(TimeToWait(workers, milliseconds(2000), now, milliseconds(-1)), milliseconds(500));
  EXPECT_EQ(TimeToWait(workers, milliseconds(2000), now, milliseconds(100)), milliseconds(100));
  // This limit ran out 500 ms ago, yet the result is 0 and not -500, since a negative wait means
  // to wait without end.
  EXPECT_EQ(TimeToWait(workers, milliseconds(1000), now, milliseconds(-1)), milliseconds(0));
  EXPECT_EQ(PastTimeLimit(workers, milliseconds(1000), now), std::vector<Worker*>{&workers[1]});
  EXPECT_TRUE(PastTimeLimit(workers, milliseconds(2000), now).empty());
  // No busy worker and no cap: wait for the next record or signal, however long.
  EXPECT_LT(TimeToWait({workers[0]}, milliseconds(2000), now, milliseconds(-1)).count(), 0);
}

// Only the first character counts: =, @, +, - , a tab or a carriage return gets an apostrophe in
// front. The same signs further in, as in a=b, are left alone, and so is empty text.
TEST(ReportText, CsvCellsThatASpreadsheetWouldRunAsAFormulaAreNeutralised) {
  const struct {
    std::string text, safe;
  } cases[] = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"@SUM(1).img", "'@SUM(1).img"},
      {"+1+2.img", "'+1+2.img"},
      {"-2+3.img", "'-2+3.img"},
      {"\tx.img", "'\tx.img"},
      {"\rx.img", "'\rx.img"},
      {"a=b", "a=b"},
      {"/srv/=x.img", "/srv/=x.img"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpreadsheetText(c.text), c.safe) << c.text;
  }
}

TEST(ReportProgress, LineShowsDoneTotalRateAndTimeLeft) {
  // 50 in 10 seconds is 5.0 a second, so the other 150 need 30 seconds. Without a total, or with
  // nothing done and so a rate of zero, no time left can be worked out and that part is dropped.
  EXPECT_EQ(Progress::Line(50, 200, 10.0), "50/200 inputs, 5.0/s, 0:00:30 left");
  EXPECT_EQ(Progress::Line(7, std::nullopt, 2.0), "7/? inputs, 3.5/s");
  EXPECT_EQ(Progress::Line(0, 10, 1.5), "0/10 inputs, 0.0/s");
}

// Takes the arguments by value because argv needs writable strings. The program name goes in
// before any pointer is taken, as inserting moves the strings and would leave earlier pointers
// dangling.
ReportOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tamsel-report");
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  return ParseReportOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(ReportOptions, ValuesInEverySpelling) {
  // Values come attached (-j4), after an equals sign and as the next argument. A lone - is a value
  // of --files-from, and after -- even -b is an operand. The inputs keep their command-line order
  // across all three kinds.
  const ReportOptions o = Parse({"-j4", "--timeout=2.5", "--memory-limit", "64", "--csv", "-0", "a",
                                 "--files-from", "-", "-r", "dir", "--", "-b"});
  EXPECT_EQ(o.outcome, ReportOptions::Outcome::kRun);
  EXPECT_EQ(o.jobs, 4u);
  EXPECT_EQ(o.timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(o.memory_limit_mib, 64u);
  EXPECT_EQ(o.format, Format::kCsv);
  EXPECT_TRUE(o.null_separated);
  // ASSERT, because the lines below index the list and would read past its end if an input were
  // missing.
  ASSERT_EQ(o.inputs.size(), 4u);
  EXPECT_EQ(o.inputs[0].value, "a");
  EXPECT_EQ(o.inputs[1].kind, InputOption::Kind::kFilesFrom);
  EXPECT_EQ(o.inputs[2].kind, InputOption::Kind::kRecursive);
  EXPECT_EQ(o.inputs[3].value, "-b");
  EXPECT_EQ(Parse({"--jobs", "2"}).jobs, 2u);
  // Help wins over the unknown option that follows it.
  EXPECT_EQ(Parse({"--help", "--bogus"}).outcome, ReportOptions::Outcome::kHelp);
}

TEST(ReportOptions, UsageErrorsSayWhatIsWrong) {
  // A bad value is reported under the spelling used, so -jx complains of -j, while an unknown
  // option is quoted whole, as --json=yes is because --json takes no value. The numbers sit
  // outside the limits the messages state, and nan is refused although it can be read as a
  // floating-point number.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-j", "0"}, "-j needs a number of workers from 1 to 1024"},
      {{"-jx"}, "-j needs a number of workers from 1 to 1024"},
      {{"--timeout", "0"}, "--timeout needs a number of seconds above 0, at most 86400"},
      {{"--timeout=nan"}, "--timeout needs a number of seconds above 0, at most 86400"},
      {{"--memory-limit", "8"}, "--memory-limit needs a number of MiB, at least 16"},
      {{"--files-from"}, "--files-from needs a value"},
      {{"--json", "--csv"}, "--json and --csv cannot be combined"},
      {{"--json=yes"}, "unknown option '--json=yes'"},
      // The workers' test hooks are not in the shipped tool.
      {{"--test-hooks", "crash"}, "unknown option '--test-hooks'"},
  };
  for (const auto& c : cases) {
    const ReportOptions o = Parse(c.args);
    EXPECT_EQ(o.outcome, ReportOptions::Outcome::kUsageError) << c.args[0];
    EXPECT_EQ(o.usage_error, c.error) << c.args[0];
  }
}

}  // namespace
}  // namespace tamsel::report
