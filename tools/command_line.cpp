#include "command_line.h"

#include <string_view>

namespace tamsel::tools {

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      line.operands.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--json") {
      line.json = true;
    } else if (arg == "-h" || arg == "--help") {
      line.outcome = CommandLine::Outcome::Help;
      return line;
    } else {
      line.outcome = CommandLine::Outcome::UsageError;
      return line;
    }
  }
  return line;
}

}  // namespace tamsel::tools
