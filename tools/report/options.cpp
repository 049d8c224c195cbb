/*
 * Turns the command line into a ReportOptions and holds the usage and help texts. The parser walks
 * argv once from left to right: an operand goes straight into the list of inputs, while anything
 * else is split into name and value, looked up in a table and handed to that row's function. Those
 * functions write into one shared Parsed and report a bad value as a message, which ends the walk
 * as a usage error. The output format is chosen after the walk, since it depends on two flags that
 * may come in either order.
 */
#include "report/options.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace tamsel::report {

const char* const kReportUsage =
    "usage: tamsel-report [--json | --csv] [-j N] [--timeout SECONDS] [--memory-limit MIB]\n"
    "                     [--quiet] [--files-from FILE] [-0] [--recursive DIR] [NAME...]\n";

// Plain text that nothing ties to the parser: a new row in kOptions, or a changed default or
// limit, has to be carried over here by hand.
const char* const kReportHelp =
    "Reports the OS, Winsock and DUN versions of every Windows installation in the names\n"
    "given, or of the installation found through WINDIR or the Wine prefix when none is.\n"
    "A name is a Windows directory, a folder holding some, or a disk image, optionally\n"
    "narrowed to a partition and a Windows directory (disk.vhd@2:\\WINNT).\n"
    "\n"
    "  --json               one JSON object a line for each installation, and one\n"
    "                       {\"input\": ..., \"error\": ...} for each name holding none\n"
    "  --csv                CSV with a header row\n"
    "  --files-from FILE    read names from FILE, one a line ('-': standard input)\n"
    "  -0, --null           names in --files-from end in NUL instead of a newline\n"
    "  -r, --recursive DIR  every disk image (by content) and Windows directory below DIR;\n"
    "                       symlinks are not followed\n"
    "  -j, --jobs N         analyse N names at once (default: the CPUs available)\n"
    "  --timeout SECONDS    time limit for one name (default 10)\n"
    "  --memory-limit MIB   address-space limit of each worker (default 512)\n"
    "  -q, --quiet          no progress line on a terminal\n"
    "  --version            the version, then exit\n"
    "  -h, --help           this text, then exit\n"
    "  --                   end the options: every later argument is a NAME\n"
    "\n"
    "Output is in input order. Each name is analysed in a worker process: a crash, a hang\n"
    "or a limit becomes that name's error and the batch goes on. CSV text cells that a\n"
    "spreadsheet would take for a formula get a leading '; control characters in names\n"
    "are shown escaped (\\r, \\x1b) in the text output and on standard error.\n"
    "\n"
    "Exit status: 0 when every name held an installation, 1 when some held none or\n"
    "failed, 2 on a usage error, a write error, a list of names that could not be read\n"
    "or when no installation can be found to start from, 130 when interrupted (SIGINT,\n"
    "SIGTERM or SIGHUP); a reader of the output that has gone ends it by SIGPIPE (141).\n";

namespace {

// Takes decimal digits and nothing else: from_chars skips no blanks and accepts no plus sign, and
// for an unsigned type no minus either. "4x" fails because parsing stops before the end of the
// text, and a number too large for the type fails through `error`.
std::optional<unsigned long long> Number(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::chrono::milliseconds> Seconds(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan". NaN compares false with both bounds, so without the
  // isfinite test it would pass as a time limit.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value <= 0 || value > 86400) {
    return std::nullopt;
  }
  // Rounds to whole milliseconds but never down to zero: "1.5" gives 1500, while "0.0001" rounds
  // to 0 and is raised to 1.
  return std::chrono::milliseconds(std::max(1LL, std::llround(value * 1000)));
}

// Keeps empty parts: "a,,b" gives three strings, and an empty text gives one empty string. Its one
// caller is compiled in with TAMSEL_REPORT_TEST_HOOKS, hence maybe_unused.
[[maybe_unused]] std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // For the last part `comma` is npos, so the length is far too large and substr cuts it at the
    // end of the text.
    parts.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) {
      return parts;
    }
    start = comma + 1;
  }
}

// What the options parsed so far say; the format is settled once all are read.
struct Parsed {
  ReportOptions options;
  // Two flags rather than one format, so that giving both can be told from giving either; with a
  // single field the later option would silently win.
  bool json = false, csv = false;
};

// Applies one option: `name` as spelt, `value` nullopt when a value was wanted and none
// followed. Returns what is wrong, or nullopt.
using Apply = std::optional<std::string> (*)(Parsed& p, std::string_view name,
                                             std::optional<std::string_view> value);

struct OptionRow {
  std::string_view short_name;  // "-j"; empty when there is none
  std::string_view long_name;   // "--jobs"
  bool takes_value;
  // A plain function pointer, so a row's lambda can capture nothing and must reach all its state
  // through Parsed.
  Apply apply;
};

// Shared by the options that name a source of inputs. Each use appends, so repeated options add up
// and keep their order among the operands, unlike the options that set a single field, where the
// last one wins.
std::optional<std::string> AddInput(ReportOptions& o, InputOption::Kind kind, std::string_view name,
                                    std::optional<std::string_view> value) {
  // An empty value is refused as well as an absent one, so "--files-from=" is an error here.
  if (!value || value->empty()) {
    return std::string(name) + " needs a value";
  }
  o.inputs.push_back({kind, std::string(*value)});
  return std::nullopt;
}

constexpr OptionRow kOptions[] = {
    {"-h", "--help", false,
     [](Parsed& p, std::string_view,
        std::optional<std::string_view>) -> std::optional<std::string> {
       p.options.outcome = ReportOptions::Outcome::kHelp;
       return std::nullopt;
     }},
    {"", "--version", false,
     [](Parsed& p, std::string_view,
        std::optional<std::string_view>) -> std::optional<std::string> {
       p.options.outcome = ReportOptions::Outcome::kVersion;
       return std::nullopt;
     }},
    {"", "--json", false,
     [](Parsed& p, std::string_view,
        std::optional<std::string_view>) -> std::optional<std::string> {
       p.json = true;
       return std::nullopt;
     }},
    {"", "--csv", false,
     [](Parsed& p, std::string_view,
        std::optional<std::string_view>) -> std::optional<std::string> {
       p.csv = true;
       return std::nullopt;
     }},
    {"-0", "--null", false,
     [](Parsed& p, std::string_view,
        std::optional<std::string_view>) -> std::optional<std::string> {
       p.options.null_separated = true;
       return std::nullopt;
     }},
    {"-q", "--quiet", false,
     [](Parsed& p, std::string_view,
        std::optional<std::string_view>) -> std::optional<std::string> {
       p.options.quiet = true;
       return std::nullopt;
     }},
    {"", "--files-from", true,
     [](Parsed& p, std::string_view name, std::optional<std::string_view> value) {
       return AddInput(p.options, InputOption::Kind::kFilesFrom, name, value);
     }},
    {"-r", "--recursive", true,
     [](Parsed& p, std::string_view name, std::optional<std::string_view> value) {
       return AddInput(p.options, InputOption::Kind::kRecursive, name, value);
     }},
    {"-j", "--jobs", true,
     [](Parsed& p, std::string_view name,
        std::optional<std::string_view> value) -> std::optional<std::string> {
       const auto n = value ? Number(*value) : std::nullopt;
       if (!n || *n < 1 || *n > 1024) {
         return std::string(name) + " needs a number of workers from 1 to 1024";
       }
       // The range check above makes this narrowing lossless.
       p.options.jobs = static_cast<unsigned>(*n);
       return std::nullopt;
     }},
    {"", "--timeout", true,
     [](Parsed& p, std::string_view,
        std::optional<std::string_view> value) -> std::optional<std::string> {
       const auto t = value ? Seconds(*value) : std::nullopt;
       if (!t) {
         return "--timeout needs a number of seconds above 0, at most 86400";
       }
       p.options.timeout = *t;
       return std::nullopt;
     }},
    {"", "--memory-limit", true,
     [](Parsed& p, std::string_view,
        std::optional<std::string_view> value) -> std::optional<std::string> {
       const auto n = value ? Number(*value) : std::nullopt;
       // The upper bound, 2^30 MiB, is 2^50 bytes, so an accepted limit still fits 64 bits when
       // expressed in bytes.
       if (!n || *n < 16 || *n > (1ULL << 30)) {
         return "--memory-limit needs a number of MiB, at least 16";
       }
       p.options.memory_limit_mib = *n;
       return std::nullopt;
     }},
#ifdef TAMSEL_REPORT_TEST_HOOKS
    {"", "--test-hooks", true,
     [](Parsed& p, std::string_view,
        std::optional<std::string_view> value) -> std::optional<std::string> {
       if (!value) {
         return "--test-hooks needs a value";
       }
       p.options.test_hooks = SplitCommas(*value);
       return std::nullopt;
     }},
#endif
};

// An option argument split into its name and the value written into it: "--name=value",
// "-j4"; the value is nullopt for "--name" and "-j".
struct Spelling {
  std::string_view name;
  std::optional<std::string_view> inline_value;
};

// Expects an argument that IsOperand refused and that is not "--", so it has at least two
// characters. The views point into the argument itself.
Spelling Split(std::string_view arg) {
  if (arg.starts_with("--")) {
    // The first '=' divides, so a value may hold more of them: "--files-from=a=b" names the file
    // "a=b". "--name=" yields an empty value, not nullopt, which keeps the next argument from
    // being taken in its place.
    if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
      return {arg.substr(0, eq), arg.substr(eq + 1)};
    }
    return {arg, std::nullopt};
  }
  if (arg.size() > 2) {
    // Whatever follows the letter is the value, with no '=' removed: "-j4" gives "4", but "-j=4"
    // gives "=4", which Number refuses.
    return {arg.substr(0, 2), arg.substr(2)};
  }
  return {arg, std::nullopt};
}

// Matches whole names, so a shortened "--rec" is not found.
const OptionRow* Find(std::string_view name) {
  for (const OptionRow& option : kOptions) {
    if (name == option.long_name || (!option.short_name.empty() && name == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

bool IsOperand(std::string_view arg) {
  // A lone "-" counts as a name, and so does an empty argument, which must be tested before arg[0]
  // is read.
  return arg == "-" || arg.empty() || arg[0] != '-';
}

}  // namespace

ReportOptions ParseReportOptions(int argc, char** argv) {
  Parsed p;
  // Returns a copy of the options as parsed so far, so the inputs gathered before the error are
  // still in it; the outcome is what tells a caller not to run.
  const auto fail = [&p](std::string message) {
    p.options.outcome = ReportOptions::Outcome::kUsageError;
    p.options.usage_error = std::move(message);
    return p.options;
  };
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Tested before "--" is looked for, so a second "--" is itself a name.
    if (options_done || IsOperand(arg)) {
      p.options.inputs.push_back({InputOption::Kind::kName, std::string(arg)});
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    const Spelling spelt = Split(arg);
    const OptionRow* option = Find(spelt.name);
    // A flag takes no value, so "--json=yes" and "-qx" are no spelling of one.
    if (option == nullptr || (!option->takes_value && spelt.inline_value)) {
      return fail("unknown option '" + std::string(arg) + "'");
    }
    std::optional<std::string_view> value = spelt.inline_value;
    // The next argument is taken whatever it looks like: "--files-from -" needs that, and "-j
    // --json" therefore fails on "--json" as a number. At the end of argv the value stays nullopt,
    // and the row's function words the error.
    if (option->takes_value && !value && i + 1 < argc) {
      value = argv[++i];
    }
    if (std::optional<std::string> error = option->apply(p, spelt.name, value)) {
      return fail(std::move(*error));
    }
    // Help and version end the parse at once, so "--help --bogus" shows the help, while "--bogus
    // --help" has already failed. The check on combined formats below is skipped too.
    if (p.options.outcome != ReportOptions::Outcome::kRun) {
      return p.options;
    }
  }
  if (p.json && p.csv) {
    return fail("--json and --csv cannot be combined");
  }
  p.options.format = p.json ? Format::kJson : p.csv ? Format::kCsv : Format::kText;
  return p.options;
}

}  // namespace tamsel::report
