// Small text helpers shared by the commands: strict base64, UTF-8 checks and lossy
// conversion, white-space trimming and splitting.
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

bool is_valid_utf8(std::string_view bytes);

// Replaces every maximal ill-formed subsequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string path_text(const std::filesystem::path& path);

// The debug rendering of a string: in double quotes, with quotes, backslashes and control
// characters escaped ("\n", "\0", "\u{1b}"); invalid UTF-8 shows as U+FFFD.
std::string debug_string(std::string_view s);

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
