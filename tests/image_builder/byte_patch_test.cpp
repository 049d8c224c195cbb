#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image_builder/image_builder.h"
#include "support/oracle.h"

namespace tamsel::build {
namespace {

TEST(BytePatch, WritesLittleEndianAndRefusesToGrowTheBuffer) {
  Bytes bytes(6, 0xEE);
  PutWord(bytes, 0, 0x1234);
  PutDword(bytes, 2, 0xA1B2C3D4);
  EXPECT_EQ(bytes, (Bytes{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}));
  // A patch that would reach past the end is a broken fixture, not a longer file.
  EXPECT_THROW(PutWord(bytes, 5, 0), std::out_of_range);
  EXPECT_THROW(PutDword(bytes, 3, 0), std::out_of_range);
  EXPECT_THROW(PutDword(bytes, static_cast<std::size_t>(-1), 0), std::out_of_range);
  EXPECT_EQ(bytes.size(), 6u);
}

TEST(BytePatch, WriteFileCreatesFoldersAndKeepsEveryByte) {
  ScratchDir dir("support-write");
  std::filesystem::path file = dir.path() / "WINDOWS" / "SYSTEM" / "winsock.dll";
  Bytes bytes = {0, 'M', 'Z', 0xFF, 0, 0x1A, '\r', '\n'};
  WriteFile(file, bytes);
  WriteFile(file, bytes);  // a second write replaces, never appends
  std::ifstream in(file, std::ios::binary);
  Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, bytes);
  EXPECT_THROW(WriteFile(dir.path(), bytes), std::runtime_error);  // a directory
}

}  // namespace
}  // namespace tamsel::build
