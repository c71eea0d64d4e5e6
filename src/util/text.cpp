/*
 * Converts between raw bytes and text: base64 both ways, UTF-8 decoding, checking and repair,
 * quoted renderings, trimming and splitting. Decoding rests on utf8_sequence, which decides what
 * is well formed; utf8_step turns its answer into a code point and a length of at least 1, and the
 * loops over text advance by that length, so they end on malformed input too. Functions that
 * return string views point into the caller's buffer, which must outlive the result. The shared
 * tables are constant, so calls do not affect one another.
 */
#include "util/text.hpp"

#include <cstdio>

#include <array>
#include <cstdint>
#include <optional>

namespace util {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

// Inverts kAlphabet. The fill has to come first because 0 is a real value, that of 'A'. '=' keeps
// kInvalid, so base64_decode must test for padding before it looks a byte up.
constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return table;
}
constexpr auto kDecode = make_decode_table();

// The byte appears as a decimal number, not as a character: a line feed at offset 4 gives "Invalid
// symbol 10, offset 4."
std::string invalid_symbol(size_t offset, uint8_t byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

// Length of the well-formed UTF-8 sequence starting at `i`, or nullopt with `bad` set to the
// number of bytes forming the maximal ill-formed subpart.
std::optional<size_t> utf8_sequence(std::string_view s, size_t i, size_t& bad) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  size_t need;
  // These bounds apply to the second byte only; later bytes take the full 0x80 to 0xBF. The
  // narrowed cases below shut out overlong forms (after E0 and F0), surrogates (after ED) and
  // values past U+10FFFF (after F4).
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0 and C1 (which could only begin overlong forms) and F5 upwards cannot
    // start a sequence.
    bad = 1;
    return std::nullopt;
  }
  size_t j = 1;
  for (; j <= need; ++j) {
    if (i + j >= s.size()) break;
    const auto b = static_cast<uint8_t>(s[i + j]);
    const uint8_t l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  if (j == need + 1) return need + 1;
  // Here j counts the lead and the continuation bytes accepted so far. E2 82 41 stops at 41 with
  // bad = 2, so the 'A' is not swallowed and decodes on its own next.
  bad = j;
  return std::nullopt;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

Utf8Step utf8_step(std::string_view s, size_t i) {
  size_t bad = 0;
  const auto len = utf8_sequence(s, i, bad);
  if (!len) return {0xFFFD, bad, false};
  const auto b0 = static_cast<uint8_t>(s[i]);
  // Strips the length marker from the lead byte; each continuation byte then adds six bits. E2 82
  // AC goes 0x2, 0x82, 0x20AC.
  char32_t cp = *len == 1 ? b0 : *len == 2 ? (b0 & 0x1F) : *len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < *len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  return {cp, *len, true};
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter: where char is signed, a byte of 0x80 or more would otherwise sign-extend
    // and overwrite the other bytes of the group.
    const uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The absent bytes count as zero, which leaves the unused low bits clear as base64_decode
    // demands. "M" (0x4D) splits into 19 and 16 and gives "TQ==".
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view in) {
  const size_t rem = in.size() % 4;
  // A single stray byte at the end (typically a line feed) is reported as a bad symbol.
  if (rem == 1) {
    const auto last = static_cast<uint8_t>(in.back());
    if (last != '=' && kDecode[last] == kInvalid) return std::unexpected(invalid_symbol(in.size() - 1, last));
  }
  // Every complete quad but the last is plain data; the tail (up to four bytes) may carry padding.
  size_t body = in.size() - rem;
  // The last full quad is held back even without padding, so '=' is accepted only in the tail.
  // "TWFuTWE=" has body 4: "TWFu" goes through the fast loop and "TWE=" through the tail.
  if (rem == 0 && body >= 4) body -= 4;
  std::string out;
  out.reserve(in.size() / 4 * 3 + 3);
  for (size_t q = 0; q < body; q += 4) {
    uint32_t n = 0;
    for (size_t k = 0; k < 4; ++k) {
      const auto b = static_cast<uint8_t>(in[q + k]);
      const uint8_t v = kDecode[b];
      if (v == kInvalid) return std::unexpected(invalid_symbol(q + k, b));
      n = (n << 6) | v;
    }
    out += static_cast<char>(n >> 16);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
  }

  // Symbols that never arrive stay 0, so the shifts further down can use all four entries whatever
  // the count.
  std::array<uint8_t, 4> morsels{};
  size_t count = 0, padding = 0, first_pad = 0;
  uint8_t last_symbol = 0;
  for (size_t k = 0; body + k < in.size(); ++k) {
    const auto b = static_cast<uint8_t>(in[body + k]);
    if (b == '=') {
      // One byte needs two symbols, so padding cannot begin before the third position of the tail.
      if (k < 2) return std::unexpected(invalid_symbol(body + k, b));
      if (padding == 0) first_pad = k;
      ++padding;
      continue;
    }
    // Data after padding is blamed on the first '=', not on the data: "TQ=a" reports symbol 61 at
    // offset 2.
    if (padding > 0) return std::unexpected(invalid_symbol(body + first_pad, '='));
    last_symbol = b;
    const uint8_t v = kDecode[b];
    if (v == kInvalid) return std::unexpected(invalid_symbol(body + k, b));
    morsels[count++] = v;
  }
  // Reached with a single leftover symbol, which holds only six bits: "TWFuT" reports length 5.
  if (!in.empty() && count < 2) return std::unexpected("Invalid input length: " + std::to_string(body + count));
  if ((padding + count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));
  if (count == 0) return out;

  // Two, three or four symbols give one, two or three bytes. The symbols are packed from the top
  // bit of n down, so the mask covers what lies below the last whole byte. "TR==" leaves 0001
  // there and is refused as symbol 82, offset 1; accepting it would let two encodings stand for
  // the same byte.
  const size_t bytes = count * 6 / 8;
  const uint32_t n = (uint32_t{morsels[0]} << 26) | (uint32_t{morsels[1]} << 20) | (uint32_t{morsels[2]} << 14) |
                     (uint32_t{morsels[3]} << 8);
  const uint32_t mask = bytes >= 4 ? 0 : (~uint32_t{0} >> (bytes * 8));
  if ((n & mask) != 0) {
    return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                           std::to_string(body + count - 1) + ".");
  }
  for (size_t k = 0; k < bytes; ++k) out += static_cast<char>((n >> (24 - 8 * k)) & 0xFF);
  return out;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0, bad = 0;
  while (i < s.size()) {
    // ASCII runs are the common case.
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto len = utf8_sequence(s, i, bad);
    if (!len) return false;
    i += *len;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const Utf8Step step = utf8_step(s, i);
    if (step.valid) out.append(s.substr(i, step.length));
    else out += "\xEF\xBF\xBD";
    i += step.length;
  }
  return out;
}

std::vector<char32_t> utf8_chars(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const Utf8Step step = utf8_step(s, i);
    out.push_back(step.code);
    i += step.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // The replacement comes before the length is chosen, so U+FFFD is written in its three-byte
  // form.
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

// The conversion can map different paths to the same text, so the result is for display and not
// for opening the file again.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const Utf8Step step = utf8_step(s, i);
    // A malformed byte counts as content and ends the trimming.
    if (!step.valid || !is_white_space(step.code)) break;
    i += step.length;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    // The walk back is only a guess at where the last character starts. The length check confirms
    // it: for a space followed by a stray 80, the step at the space covers one byte and misses the
    // end, so nothing is trimmed.
    const Utf8Step step = utf8_step(s, start);
    if (!step.valid || start + step.length != end || !is_white_space(step.code)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string debug_string(std::string_view s, InvalidUtf8 invalid) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    const Utf8Step step = utf8_step(s, i);
    if (!step.valid) {  // not text: keep the bytes visible without breaking the quotes
      if (invalid == InvalidUtf8::replace) {
        out.append("\xEF\xBF\xBD");
      } else {
        for (size_t k = 0; k < step.length; ++k) {
          const auto b = static_cast<uint8_t>(s[i + k]);
          out += "\\x";
          out += kHex[b >> 4];
          out += kHex[b & 15];
        }
      }
      i += step.length;
      continue;
    }
    const char32_t c = step.code;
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
          out.append(s.substr(i, step.length));
        }
    }
    i += step.length;
  }
  out += '"';
  return out;
}

std::string debug_path(const std::filesystem::path& path) { return debug_string(path.native(), InvalidUtf8::escape); }

std::optional<std::string> utf8_error(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    if (auto len = utf8_sequence(bytes, i, bad)) {
      i += *len;
      continue;
    }
    // A valid lead byte whose sequence the end of the input cut short.
    const auto lead = static_cast<uint8_t>(bytes[i]);
    // Both conditions are needed: the bad part must reach the end and begin with a possible lead.
    // 61 E2 82 is incomplete from index 1, while a lone 80 at the end is invalid.
    if (i + bad >= bytes.size() && lead >= 0xC2 && lead <= 0xF4) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    }
    return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " + std::to_string(i);
  }
  return std::nullopt;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  // npos means that no word is open; otherwise this is the byte offset where the current word
  // began. Malformed bytes count as part of a word.
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < s.size()) {
    const Utf8Step step = utf8_step(s, i);
    const size_t len = step.length;
    const bool space = step.valid && is_white_space(step.code);
    if (space && start != std::string_view::npos) {
      words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  // A word that runs to the end of the input has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Compares ranges instead of calling tolower, so the locale has no influence and UTF-8 bytes
    // above 0x7F pass through intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void keep_nonblank_lines(std::vector<std::string>& lines) {
  std::erase_if(lines, [](const std::string& line) { return trim(line).empty(); });
}

}  // namespace util
