// Writing a whole buffer to a descriptor: write() may take fewer bytes than asked (pipes,
// sockets) or be interrupted by a signal, and every caller needs all of it or a failure.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace common {

// False on any error but EINTR, which is retried; the bytes before the error are written.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace common
