// The classification of an analysis run: from the OS version numbers and the probes' results to
// the three display texts. A text left unset keeps what its field already shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/results.h"

namespace tamsel {

struct OsVersionNumbers {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;  // the whole 32-bit field; on 9x it carries major and minor too
};

struct Classification {
  std::optional<std::string> os;
  std::optional<std::string> winsock;
  std::optional<std::string> dun;
};

Classification Classify(const OsVersionNumbers& os, const _tamsel& results);

// "unknown (" version " " size " " short-date ")": the raw facts of a group no table names.
std::string UnknownEntry(const std::string& version, std::int32_t size, std::uint32_t stamp);

}  // namespace tamsel
