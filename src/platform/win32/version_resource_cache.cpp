#include "platform/win32/version_resource_cache.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/win32/file_identity.h"
#include "platform/win32/file_source.h"

namespace win32 {
namespace {

// The answer without its bytes: where the resource lies and its layout, or the fault that
// ended the search (a block that does not parse included).
struct Entry {
  std::string host;
  FileIdentity identity;
  VersionResourceResult answer = MakeUnexpected(ResourceFault{});
};

std::mutex cache_mutex;
std::optional<Entry> cache;

std::optional<VersionResourceResult> Remembered(const std::string& host,
                                                const FileIdentity& identity) {
  const std::lock_guard lock(cache_mutex);
  if (!cache || cache->host != host || cache->identity != identity) {
    return std::nullopt;
  }
  return cache->answer;
}

void Remember(std::string host, const FileIdentity& identity, std::int64_t seen_sec,
              VersionResourceResult answer) {
  const std::lock_guard lock(cache_mutex);
  if (!SettledAt(identity, seen_sec)) {
    cache.reset();  // a file changed just now may change again under the same identity
    return;
  }
  cache = Entry{std::move(host), identity, std::move(answer)};
}

bool RemembersHost(const std::string& host) {
  const std::lock_guard lock(cache_mutex);
  return cache && cache->host == host;
}

}  // namespace

VersionResourceResult CachedVersionResource(const std::string& host, ResourceBytes bytes) {
  // Without bytes to read, the file need not be opened to tell it unchanged: its stat is the
  // identity its open would have, and stat opens no FIFO or device.
  if (bytes == ResourceBytes::kNotNeeded && RemembersHost(host)) {
    struct stat info {};
    if (::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (auto known = Remembered(host, IdentityOf(info))) {
        return std::move(*known);
      }
    }
  }
  // Taken before anything is read, so whatever changes the file after it gets a later stamp.
  const std::int64_t seen_sec = WallClockSeconds();
  auto file = FileSource::Open(host);
  if (!file) {
    return MakeUnexpected(ResourceFault{file.error() == OpenError::kNotRegularFile
                                            ? ResourceError::kNotRegularFile
                                            : ResourceError::kCannotOpen,
                                        0});
  }
  if (const auto known = Remembered(host, file->Identity())) {
    if (!*known) {
      return MakeUnexpected(known->error());
    }
    if (bytes == ResourceBytes::kNotNeeded) {
      return *known;
    }
    return ReadVersionResourceAt(*file, (*known)->location);
  }
  auto resource = ReadVersionResource(*file);
  VersionResourceResult answer = MakeUnexpected(resource.error());
  if (resource) {
    answer = VersionResource{resource->location, resource->layout, {}};
  }
  Remember(host, file->Identity(), seen_sec, std::move(answer));
  return resource;
}

}  // namespace win32
