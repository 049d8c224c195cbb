/*
 * Checks how ParseCommandLine sorts a tool's arguments into flags, operands and an outcome, with
 * --json and --all as the flags it is told of. Parse turns a row's arguments into argc and argv,
 * and the tests compare the result with the row: one table for lines that run, one for lines that
 * stop early.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tamsel::tools::CommandLine;
using Outcome = CommandLine::Outcome;

CommandLine Parse(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken: an insertion afterwards could move the
  // strings and leave argv dangling.
  args.insert(args.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  // The closing null is not counted: for one argument argc is 2 while argv holds three pointers.
  argv.push_back(nullptr);
  return tamsel::tools::ParseCommandLine(static_cast<int>(args.size()), argv.data(),
                                         {"--json", "--all"});
}

TEST(ParseCommandLine, SortsFlagsFromOperands) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> flags;
    std::vector<std::string> operands;
  } cases[] = {
      {"flags anywhere", {"a", "--json", "b", "--all"}, {"--json", "--all"}, {"a", "b"}},
      {"\"--\" ends the options", {"--", "--json", "-x"}, {}, {"--json", "-x"}},
      {"\"-\" and the empty name are operands", {"-", ""}, {}, {"-", ""}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.outcome, Outcome::kRun);
    EXPECT_EQ(line.flags, c.flags);
    EXPECT_EQ(line.operands, c.operands);
  }
  EXPECT_TRUE(Parse({"--json"}).Has("--json"));
  EXPECT_FALSE(Parse({"--all"}).Has("--json"));
}

// The first argument that settles the outcome wins: "a -h --bogus" is help, while "a --bogus
// --help" is an error.
TEST(ParseCommandLine, StopsAtHelpVersionOrAnUnknownOption) {
  const struct {
    std::vector<std::string> args;
    Outcome outcome;
    std::string error;
  } cases[] = {
      {{"a", "-h", "--bogus"}, Outcome::kHelp, ""},
      {{"--help"}, Outcome::kHelp, ""},
      {{"--version", "--help"}, Outcome::kVersion, ""},
      {{"a", "--bogus", "--help"}, Outcome::kUsageError, "unknown option '--bogus'"},
      // Only the spellings given count: no prefixes, no values attached.
      {{"--js"}, Outcome::kUsageError, "unknown option '--js'"},
      {{"--json=yes"}, Outcome::kUsageError, "unknown option '--json=yes'"},
      {{"-j"}, Outcome::kUsageError, "unknown option '-j'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.outcome, c.outcome);
    EXPECT_EQ(line.error, c.error);
  }
}

}  // namespace
