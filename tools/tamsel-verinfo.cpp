// tamsel-verinfo: the version strings of PE, NE and our own ELF files, read through the same
// version library and reader component as the window, with a fresh reader per file.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InfVer/InfVer.h"
#include "command_line.h"
#include "json_text.h"
#include "platform/win32/text/code_page.h"
#include "platform/win32/version/winver.h"

namespace {

using tamsel::TInfoVersion;

struct FileFacts {
  bool version_info = false;
  std::optional<std::string> table;         // from the first translation entry
  std::optional<std::string> file_version;  // "a.b.c.d" from the fixed file information
};

std::uint32_t LoadDword(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The translation and the fixed file version, which the reader component does not keep.
FileFacts ReadFacts(const std::string& file) {
  FileFacts facts;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  if (size == 0) {
    return facts;
  }
  facts.version_info = true;
  std::vector<unsigned char> buffer(size);
  if (GetFileVersionInfoA(file.c_str(), handle, size, buffer.data()) == FALSE) {
    return facts;
  }
  LPVOID value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &value, &length) != FALSE &&
      length >= 4) {
    facts.table = tamsel::StringTableName(LoadDword(value));
  }
  value = nullptr;
  length = 0;
  // VS_FIXEDFILEINFO: signature, struct version, then the file version's two DWORDs.
  if (VerQueryValueA(buffer.data(), "\\", &value, &length) != FALSE && length >= 16) {
    const auto* fixed = static_cast<const unsigned char*>(value);
    const std::uint32_t ms = LoadDword(fixed + 8);
    const std::uint32_t ls = LoadDword(fixed + 12);
    facts.file_version = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
                         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
  }
  return facts;
}

struct Field {
  const char* name;
  const std::string& (TInfoVersion::*get)() const;
};

constexpr Field kFields[] = {
    {"CompanyName", &TInfoVersion::CompanyName},
    {"FileDescription", &TInfoVersion::FileDescription},
    {"FileVersion", &TInfoVersion::FileVersion},
    {"InternalName", &TInfoVersion::InternalName},
    {"LegalCopyright", &TInfoVersion::LegalCopyright},
    {"OriginalFilename", &TInfoVersion::OriginalFilename},
    {"ProductName", &TInfoVersion::ProductName},
    {"ProductVersion", &TInfoVersion::ProductVersion},
};

std::string OrNull(const std::optional<std::string>& text) {
  return text ? tamsel::tools::JsonString(*text) : "null";
}

void PrintJson(const std::string& shown_name, const FileFacts& facts, const TInfoVersion& reader) {
  using tamsel::tools::JsonString;
  std::string line = "{\"file\":" + JsonString(shown_name) +
                     ",\"version_info\":" + (facts.version_info ? "true" : "false") +
                     ",\"translation\":" + OrNull(facts.table);
  for (const Field& field : kFields) {
    line += ",\"" + std::string(field.name) +
            "\":" + JsonString(win32::Utf8FromAnsi((reader.*field.get)()));
  }
  line += ",\"file_version\":" + OrNull(facts.file_version) + "}\n";
  std::fputs(line.c_str(), stdout);
}

void PrintText(const std::string& shown_name, const FileFacts& facts, const TInfoVersion& reader) {
  std::printf("%s\n", shown_name.c_str());
  if (!facts.version_info) {
    std::printf("  no version information\n");
    return;
  }
  std::printf("  %-17s %s\n", "Translation", facts.table ? facts.table->c_str() : "(none)");
  std::printf("  %-17s %s\n", "File version",
              facts.file_version ? facts.file_version->c_str() : "(none)");
  for (const Field& field : kFields) {
    std::printf("  %-17s %s\n", field.name, win32::Utf8FromAnsi((reader.*field.get)()).c_str());
  }
}

int Usage() {
  std::fputs("usage: tamsel-verinfo [--json] FILE...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const tamsel::tools::CommandLine line = tamsel::tools::ParseCommandLine(argc, argv);
  if (line.outcome == tamsel::tools::CommandLine::Outcome::Help) {
    std::fputs(
        "usage: tamsel-verinfo [--json] FILE...\n"
        "Prints the version strings of PE, NE and ELF files.\n",
        stdout);
    return 0;
  }
  const bool json = line.json;
  const std::vector<std::string>& files = line.operands;
  if (line.outcome == tamsel::tools::CommandLine::Outcome::UsageError) {
    return Usage();
  }
  if (files.empty()) {
    return Usage();
  }

  // The version library takes absolute host paths (or Windows paths of the installation).
  // The working directory is asked for once, not once per file.
  // Joined as std::filesystem joins a relative path to it, without parsing either.
  std::error_code cwd_error;
  std::string cwd = std::filesystem::current_path(cwd_error).string();
  if (!cwd.empty() && cwd.back() != '/') {
    cwd += '/';
  }
  bool all_had_version_info = true;
  for (const std::string& file : files) {
    const bool keep = file.empty() || file.front() == '/' || cwd_error || cwd.empty();
    TInfoVersion reader(nullptr);
    reader.SetFileName(keep ? file : cwd + file);
    reader.ReadVersionInfo();
    const FileFacts facts = ReadFacts(reader.FileName());
    all_had_version_info = all_had_version_info && facts.version_info;
    if (json) {
      PrintJson(file, facts, reader);
    } else {
      PrintText(file, facts, reader);
    }
  }
  return all_had_version_info ? 0 : 1;
}
