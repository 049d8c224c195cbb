// What the program and its image reader say to each other over their socket: frames of a
// 32-bit length and a payload, the payload fields in order, integers little-endian, texts and
// byte runs as a 32-bit length and the bytes. The program reads the reader's answers as it
// reads any untrusted bytes: every field bounds-checked, a frame above a fixed size refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace win32::reader_wire {

// Larger than any answer the reader gives (a read is at most kMaxRead bytes and a listing is
// the root's folder names), so a bigger length can only be damage.
inline constexpr std::uint32_t kMaxFrame = 64u << 20;
// The most bytes one read asks for; larger reads go as several.
inline constexpr std::uint32_t kMaxRead = 8u << 20;

// The block of a file the program reads at a time, and the first of which comes with the answer
// to opening it.
inline constexpr std::uint32_t kFirstBlock = 64u << 10;

// Answers: a match comes with the entry it names (whether it exists, then as for kStat) and,
// for a regular file, the answer to opening it; an opened file with its first kFirstBlock bytes
// (whether they could be read, then them).
enum class Op : std::uint8_t {
  // To the reader process, with the socket a child of its own is to serve; the program then
  // names the image on that socket (the path, whether a partition is named, its number).
  kNewChild = 1,
  kMatch = 2,
  kMatchPath = 3,
  kStat = 4,
  kOpenFile = 5,
  kRead = 6,
  kCloseFile = 7,  // answered with nothing
  kReadFailure = 8,
  // To the reader process too.
  kEndOf = 9,    // how an image's child ended (it is killed first): answered
  kForget = 10,  // an image's child is no longer wanted: answered with nothing
};

class Writer {
 public:
  Writer() : bytes_(4, '\0') {}  // room for the frame's length
  void U8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void Bool(bool value) { U8(value ? 1 : 0); }
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  void I64(std::int64_t value) { U64(static_cast<std::uint64_t>(value)); }
  void Text(std::string_view text);
  // The frame of the fields written; the writer is spent.
  std::string TakeFrame();

 private:
  std::string bytes_;
};

// Fields of one payload; once a read runs past the end every later read gives zero values and
// Ok() is false.
class Reader {
 public:
  explicit Reader(std::string_view payload) : rest_(payload) {}
  std::uint8_t U8();
  bool Bool() { return U8() != 0; }
  std::uint32_t U32();
  std::uint64_t U64();
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  std::string Text();
  // A run of exactly out.size() bytes, after its length.
  bool BytesInto(std::span<std::uint8_t> out);
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && rest_.empty(); }

 private:
  std::optional<std::string_view> Take(std::size_t count);
  std::string_view rest_;
  bool ok_ = true;
};

// One whole frame's payload from `fd`, or nullopt at end of stream, on an error or on a length
// above kMaxFrame. EINTR is retried.
std::optional<std::string> ReadFrame(int fd);

// The frames of one stream, read with as few calls as they allow: a frame and its length come
// with one read, and frames sent together are taken from one. For a socket only this reads
// from; its bytes past the frame taken stay here for the next.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}
  // As ReadFrame.
  std::optional<std::string> Next();

 private:
  bool Fill(std::size_t wanted);
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the unread bytes begin
};

// `frame`, whole, on `socket`, with descriptor `fd` passed along unless it is -1. Never raises
// SIGPIPE: a peer that has gone costs a false here, not the process.
bool SendFrame(int socket, const std::string& frame, int fd = -1);

// One frame's payload of at most `max_length` bytes, and the descriptor passed with it in
// `passed` (-1 for none; close-on-exec).
std::optional<std::string> ReadFrameWithDescriptor(int socket, std::uint32_t max_length,
                                                   int& passed);

// `count` bytes into `out`, read again after a signal; false at an error or an early end.
bool ReadExactly(int fd, char* out, std::size_t count);

}  // namespace win32::reader_wire
