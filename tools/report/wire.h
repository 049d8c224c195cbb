// What tamsel-report and its workers say to each other over a socket pair: frames of a u32
// little-endian length and that many bytes, whose payloads are built from a few primitives.
// Both ends are the same binary, so the format needs no version; the reader still checks
// every length, since a worker that dies mid-write leaves a torn frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::report {

// A frame larger than this is a damaged stream, never a real record.
inline constexpr std::uint32_t kMaxFrame = 64u << 20;

class WireWriter {
 public:
  void U8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  void Text(std::string_view text);
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads what WireWriter wrote; after the first short read every call fails and Ok() is false.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : rest_(bytes) {}
  std::uint8_t U8();
  std::uint32_t U32();
  std::uint64_t U64();
  std::string Text();
  bool Ok() const { return ok_; }
  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view Take(std::size_t count);
  std::string_view rest_;
  bool ok_ = true;
};

// Writes the whole frame to a stream socket, retrying short writes and EINTR; false with errno
// set on failure. A peer that has gone gives EPIPE, never SIGPIPE.
bool WriteFrame(int fd, std::string_view payload);

// Takes one complete frame's payload off the front of `buffer`; nullopt while it is
// incomplete. `damaged` is set when the length prefix exceeds kMaxFrame.
std::optional<std::string> TakeFrame(std::string& buffer, bool& damaged);

}  // namespace tamsel::report
