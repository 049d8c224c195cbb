// The companion tools' shared command line: an optional --json, then operands ("--" ends the
// options).
#pragma once

#include <string>
#include <vector>

namespace tamsel::tools {

struct CommandLine {
  enum class Outcome { Run, Help, UsageError };
  Outcome outcome = Outcome::Run;
  bool json = false;
  std::vector<std::string> operands;
};

CommandLine ParseCommandLine(int argc, char** argv);

}  // namespace tamsel::tools
