/*
 * Checks that JsonLine writes an object as one compact line, keys in insertion order, and stays
 * valid UTF-8 when a value's bytes are not.
 */
#include "json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tamsel::tools::JsonLine;
using tamsel::tools::JsonObject;

constexpr const char* kReplacement = "\xEF\xBF\xBD";

TEST(JsonLine, OneCompactLineWithKeysInTheOrderAdded) {
  JsonObject object;
  object["zeta"] = "z";
  object["alpha"] = nullptr;
  object["mid"] = JsonObject{{"b", 2}, {"a", true}};
  object["text"] = "tab\there \"quoted\" \\ caf\xC3\xA9\n";
  // The newline inside the text is escaped, so only the last one ends the line; the accented
  // letter's two bytes pass unescaped.
  EXPECT_EQ(JsonLine(object),
            "{\"zeta\":\"z\",\"alpha\":null,\"mid\":{\"b\":2,\"a\":true},"
            "\"text\":\"tab\\there \\\"quoted\\\" \\\\ caf\xC3\xA9\\n\"}\n");
}

// A valid start left unfinished is replaced as a whole, so E2 82 gives one character. C0 can start
// nothing and A0 cannot follow ED, so in those rows each byte gets its own.
TEST(JsonLine, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string r = kReplacement;
  const struct {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"stray bytes, one each", "k\xFF\xFE.dll", "k" + r + r + ".dll"},
      {"a Latin-1 name", "W\xCDndows", "W" + r + "ndows"},
      {"a sequence cut short by ASCII", "a\xE2\x82z", "a" + r + "z"},
      {"a sequence cut short by the end", "a\xE2\x82", "a" + r},
      {"an overlong slash", "\xC0\xAF", r + r},
      {"a surrogate", "\xED\xA0\x80", r + r + r},
      {"valid UTF-8 untouched", "\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = JsonLine(JsonObject{{"file", c.bytes}});
    EXPECT_EQ(line, "{\"file\":\"" + c.shown + "\"}\n");
    // A strict parser takes it, and reads the same text back.
    EXPECT_EQ(nlohmann::json::parse(line).at("file"), c.shown);
  }
}

}  // namespace
