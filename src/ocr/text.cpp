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

}  // namespace

std::string debug_string(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const Step st = step(s, i);
    if (st.len == 0) {  // not text: keep the bytes visible without breaking the quotes
      out.append("\xEF\xBF\xBD");
      i += st.bad;
      continue;
    }
    const char32_t c = st.cp;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.append(s.substr(i, st.len));
        }
    }
    i += st.len;
  }
  out += '"';
  return out;
}

}  // namespace ocr::text
