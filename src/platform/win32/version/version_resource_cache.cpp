#include "platform/win32/version/version_resource_cache.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/win32/host/file_identity.h"
#include "platform/win32/host/file_source.h"

namespace win32 {
namespace {

// The answer: where the resource lies, its layout and its bytes, or the fault that ended the
// search (a block that does not parse included).
struct Entry {
  std::string host;
  FileIdentity identity;
  VersionResourceResult answer = common::MakeUnexpected(ResourceFault{});
};

// The remembered answer as a call asks for it: without bytes unless they are needed.
VersionResourceResult AsAsked(const VersionResourceResult& answer, ResourceBytes bytes) {
  if (!answer) {
    return common::MakeUnexpected(answer.error());
  }
  if (bytes == ResourceBytes::kNeeded) {
    return *answer;
  }
  return VersionResource{answer->location, answer->layout, {}};
}

std::mutex cache_mutex;
std::optional<Entry> cache;

std::optional<VersionResourceResult> Remembered(const std::string& host,
                                                const FileIdentity& identity, ResourceBytes bytes) {
  const std::lock_guard lock(cache_mutex);
  if (!cache || cache->host != host || cache->identity != identity) {
    return std::nullopt;
  }
  return AsAsked(cache->answer, bytes);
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
  // A remembered file need not be opened to tell it unchanged: its stat is the identity its
  // open would have, and stat opens no FIFO or device. What was read of it then still holds.
  if (RemembersHost(host)) {
    struct stat info {};
    if (::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (auto known = Remembered(host, IdentityOf(info), bytes)) {
        return std::move(*known);
      }
    }
  }
  // Taken before anything is read, so whatever changes the file after it gets a later stamp.
  const std::int64_t seen_sec = WallClockSeconds();
  auto file = FileSource::Open(host);
  if (!file) {
    return common::MakeUnexpected(ResourceFault{file.error() == OpenError::kNotRegularFile
                                                    ? ResourceError::kNotRegularFile
                                                    : ResourceError::kCannotOpen,
                                                0});
  }
  auto resource = ReadVersionResource(*file);
  Remember(host, file->Identity(), seen_sec, resource);
  return AsAsked(resource, bytes);
}

}  // namespace win32
