/*
 * Checks and splits UTF-8 text and lowers ASCII letters. One decoder reads a single sequence at a
 * given index and reports either its length and code point or the size of the malformed part. The
 * validity check stops at the first malformed part, while the word splitter steps over it and goes
 * on.
 */
#include "ocr/text.hpp"

#include <cstdint>
#include <cstdio>

namespace ocr::text {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 with `bad` set to the number of bytes
// that form the invalid prefix (at least 1) and `incomplete` when the input ended inside it.
struct Step {
  std::size_t len = 0;
  char32_t cp = 0;
  std::size_t bad = 0;
  bool incomplete = false;
};

// Needs `i` below `s.size()`. The lead byte fixes how many bytes follow and, for E0, ED, F0 and
// F4, narrows the range of the second one, which shuts out overlong forms, surrogates and code
// points above 10FFFF. For E2 82 41 the third byte fails, so `bad` is 2 and a caller that skips it
// resumes at 41.
Step step(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, b0, 0, false};
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 0, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {0, 0, k, true};
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return {0, 0, k, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {need + 1, cp, 0, false};
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Step st = step(bytes, i);
    if (st.len == 0) {
      if (st.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      return "invalid utf-8 sequence of " + std::to_string(st.bad) + " bytes from index " + std::to_string(i);
    }
    i += st.len;
  }
  return std::nullopt;
}

// The words are views into the buffer behind `s`, which must outlive them. `start` is npos while
// between words.
std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t i = 0;
  while (i < s.size()) {
    const Step st = step(s, i);
    // Malformed bytes count as part of a word; `bad` is at least 1, so the loop still advances.
    const std::size_t len = st.len ? st.len : st.bad;
    const bool space = st.len != 0 && is_space(st.cp);
    if (space && start != std::string_view::npos) {
      words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace ocr::text
