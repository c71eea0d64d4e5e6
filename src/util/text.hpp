// Small text helpers shared by every part: strict base64, UTF-8 decoding, checks and lossy
// conversion, quoted renderings for messages, white-space trimming and splitting.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Standard alphabet, "=" padding, no line breaks.
std::string base64_encode(std::string_view bytes);

// Strict decoding: padding required, no characters outside the alphabet, unused low bits of the
// last symbol must be zero. Errors: "Invalid symbol {}, offset {}.", "Invalid input length: {}",
// "Invalid last symbol {}, offset {}.", "Invalid padding".
std::expected<std::string, std::string> base64_decode(std::string_view text);

// One step of UTF-8 decoding at `bytes[i]` (i < size): a well-formed sequence gives its code
// point and length; anything else gives U+FFFD and the length of the maximal ill-formed
// subsequence there (at least 1), the unit that lossy conversion replaces.
struct Utf8Step {
  char32_t code = 0;
  size_t length = 1;
  bool valid = true;
};
Utf8Step utf8_step(std::string_view bytes, size_t i);

bool is_valid_utf8(std::string_view bytes);

// The Unicode scalar values of `bytes`, U+FFFD for each maximal ill-formed subsequence.
std::vector<char32_t> utf8_chars(std::string_view bytes);
// Appends the UTF-8 form of `c`; surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Replaces every maximal ill-formed subsequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string path_text(const std::filesystem::path& path);

// How a quoted rendering shows bytes that are not UTF-8: U+FFFD for each maximal ill-formed
// subsequence (text), or each byte as \x followed by two lower-case hex digits (paths, raw bytes).
enum class InvalidUtf8 { replace, escape };

// The debug rendering of a string: in double quotes, with quotes, backslashes and control
// characters (C0, DEL and C1) escaped ("\n", "\0", "\u{1b}"); other characters as they are.
std::string debug_string(std::string_view s, InvalidUtf8 invalid = InvalidUtf8::replace);
// A path's debug rendering: `debug_string` of its bytes, those that are not UTF-8 escaped.
std::string debug_path(const std::filesystem::path& path);

// Removes Unicode white space (the White_Space property) at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Empty when `bytes` is valid UTF-8, else the decoder's description of the first invalid
// sequence: "invalid utf-8 sequence of {n} bytes from index {i}" or "incomplete utf-8 byte
// sequence from index {i}".
std::optional<std::string> utf8_error(std::string_view bytes);

// The words of `text` between runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view text);

// ASCII letters lowered; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Drops, in place, every entry that is empty after white space is trimmed; the others stay
// unchanged and in order.
void keep_nonblank_lines(std::vector<std::string>& lines);

}  // namespace util
