/*
 * Picks a version number out of a tool's free-form output and reads its major part. The text from
 * parse_version_word can go straight to major_version, which still checks every digit itself.
 */
#include "util/version.hpp"

#include "util/text.hpp"

namespace util {

namespace {

bool is_version_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> parse_version_word(std::string_view text) {
  for (std::string_view word : split_whitespace(text)) {
    while (!word.empty() && !is_version_char(word.front())) word.remove_prefix(1);
    while (!word.empty() && !is_version_char(word.back())) word.remove_suffix(1);
    if (word.empty()) continue;
    // "version" loses its "v" as well, then fails the digit test as "ersion".
    if (word.front() == 'v') {
      if (word.size() == 1) continue;
      word.remove_prefix(1);
    }
    if (word.front() >= '0' && word.front() <= '9') return std::string(word);
  }
  return std::nullopt;
}

std::optional<uint32_t> major_version(std::string_view version) {
  // Without a dot, find gives npos and the whole string is the head.
  const std::string_view head = version.substr(0, version.find('.'));
  if (head.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : head) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the head is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace util
