// Windows-1252, the ANSI code page of a US-English system: every text of the system is held
// in it. Conversions replace what cannot be represented with '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace win32 {

// The UTF-16 unit of one 1252 character (every one has a single unit).
char16_t Utf16OfAnsi(char c);

std::string AnsiFromUtf16(std::u16string_view text);
// The same conversion from UTF-16 units stored little-endian (a trailing odd byte is no unit),
// written into `out`; stops when `out` is full. Returns the characters written.
std::size_t AnsiFromUtf16Le(std::span<const std::uint8_t> bytes, std::span<char> out);
std::u16string Utf16FromAnsi(std::string_view text);
std::string Utf8FromAnsi(std::string_view text);
// Invalid UTF-8 sequences become '?' as well.
std::string AnsiFromUtf8(std::string_view text);

}  // namespace win32
