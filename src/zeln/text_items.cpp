#include "zeln/text_items.hpp"

#include <algorithm>

namespace zeln::text_items {

const std::string& default_alphabet() {
  static const std::string alphabet = [] {
    std::string s = " 0123456789";
    for (char c = 0x21; c <= 0x2F; ++c) s += c;
    for (char c = 0x3A; c <= 0x40; ++c) s += c;
    for (char c = 0x5B; c <= 0x60; ++c) s += c;
    for (char c = 0x7B; c <= 0x7E; ++c) s += c;
    s += 'E';
    for (char c = 'A'; c <= 'Z'; ++c) s += c;
    for (char c = 'a'; c <= 'z'; ++c) s += c;
    return s;
  }();
  return alphabet;
}

std::vector<size_t> excluded_labels(std::string_view alphabet, std::string_view allowed) {
  const auto ok = utf8_chars(allowed);
  const auto chars = utf8_chars(alphabet);
  std::vector<size_t> out;
  for (size_t i = 0; i < chars.size(); ++i)
    if (std::find(ok.begin(), ok.end(), chars[i]) == ok.end()) out.push_back(i + 1);
  return out;
}

std::string TextLine::text() const {
  std::string out;
  for (const TextChar& c : chars) append_utf8(out, c.ch);
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::vector<char32_t> utf8_chars(std::string_view s) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

}  // namespace zeln::text_items
