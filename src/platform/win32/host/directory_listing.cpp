#include "platform/win32/host/directory_listing.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "platform/win32/host/file_identity.h"

namespace win32 {
namespace {

namespace fs = std::filesystem;

// (folded, as listed), sorted: the first of a folded name is its first spelling in byte order
// (char_traits<char> orders as unsigned char).
using Names = std::vector<std::pair<std::string, std::string>>;

struct Listing {
  std::string dir;
  FileIdentity identity;
  std::shared_ptr<const Names> names;
};

std::mutex listings_mutex;
std::list<Listing> listings;  // most recently used first

std::shared_ptr<const Names> Remembered(const std::string& dir, const FileIdentity& identity) {
  const std::lock_guard lock(listings_mutex);
  for (auto it = listings.begin(); it != listings.end(); ++it) {
    if (it->dir != dir) {
      continue;
    }
    if (it->identity != identity) {
      listings.erase(it);
      return nullptr;
    }
    listings.splice(listings.begin(), listings, it);
    return listings.front().names;
  }
  return nullptr;
}

void Remember(std::string dir, const FileIdentity& identity, std::shared_ptr<const Names> names) {
  const std::lock_guard lock(listings_mutex);
  listings.remove_if([&](const Listing& listing) { return listing.dir == dir; });
  listings.push_front(Listing{std::move(dir), identity, std::move(names)});
  if (listings.size() > kMaxListings) {
    listings.pop_back();
  }
}

// The names `dir` lists; `complete` is false when the listing broke off, which is used for
// this answer (as before there was a cache) but never kept.
struct Listed {
  Names names;
  bool complete = true;
};

std::optional<Listed> List(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    return std::nullopt;
  }
  Listed listed;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().filename().string();
    std::string folded = common::FoldedAscii(entry);
    listed.names.emplace_back(std::move(folded), std::move(entry));
  }
  listed.complete = !ec;
  std::sort(listed.names.begin(), listed.names.end());
  return listed;
}

std::optional<std::string> Lookup(const Names& names, std::string_view name) {
  const std::string folded = common::FoldedAscii(name);
  const auto it = std::lower_bound(names.begin(), names.end(), folded,
                                   [](const std::pair<std::string, std::string>& entry,
                                      const std::string& wanted) { return entry.first < wanted; });
  if (it == names.end() || it->first != folded) {
    return std::nullopt;
  }
  return it->second;
}

}  // namespace

std::optional<std::string> FirstFoldedMatch(const std::string& dir, std::string_view name) {
  // Taken before the stat and the listing, so whatever changes the directory after them gets
  // a later stamp.
  const std::int64_t seen_sec = WallClockSeconds();
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  const FileIdentity identity = IdentityOf(info);
  if (const auto names = Remembered(dir, identity)) {
    return Lookup(*names, name);
  }
  auto listed = List(dir);
  if (!listed) {
    return std::nullopt;
  }
  std::optional<std::string> match = Lookup(listed->names, name);
  if (listed->complete && SettledAt(identity, seen_sec)) {
    Remember(dir, identity, std::make_shared<const Names>(std::move(listed->names)));
  }
  return match;
}

}  // namespace win32
