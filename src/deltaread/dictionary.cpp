#include "deltaread/dictionary.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "deltaread/debug.hpp"

namespace deltaread::dictionary {
namespace {

// Decodes one UTF-8 code point at s[i] (the text is already validated).
char32_t code_point(std::string_view s, size_t i, size_t& len) {
  len = utf8_sequence_length(s, i);
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len;
    if (!is_white_space(code_point(s, begin, len))) break;
    begin += len;
  }
  size_t end = begin;  // one past the last non-space character
  for (size_t i = begin; i < s.size();) {
    size_t len;
    bool space = is_white_space(code_point(s, i, len));
    i += len;
    if (!space) end = i;
  }
  return s.substr(begin, end - begin);
}

std::string os_error(int err) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const char* text = c_locale ? strerror_l(err, c_locale) : std::strerror(err);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

DictionaryError read_error(const std::filesystem::path& path, const std::string& why) {
  return {DictionaryError::Kind::Read, "failed to read dictionary file " + quote(path) + ": " + why};
}

}  // namespace

std::expected<RecDictionary, DictionaryError> RecDictionary::from_path(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(read_error(path, os_error(errno)));
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (err) return std::unexpected(read_error(path, os_error(err)));
  return from_text(text, path);
}

std::expected<RecDictionary, DictionaryError> RecDictionary::from_text(std::string_view text,
                                                                       const std::filesystem::path& path) {
  if (!is_valid_utf8(text)) return std::unexpected(read_error(path, "stream did not contain valid UTF-8"));
  RecDictionary dict;
  dict.tokens_.push_back("blank");
  dict.index_.emplace("blank", 0);
  size_t line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;
    if (line_no == 1) {
      while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    }
    if (line.empty()) continue;
    std::string_view token = trim(line);
    if (token.empty()) token = line;  // a line of white space only is that white space
    std::string key(token);
    if (dict.index_.contains(key)) {
      return std::unexpected(DictionaryError{DictionaryError::Kind::DuplicateEntry,
                                             "dictionary file " + quote(path) + " contains duplicate entry " +
                                                 quote(key) + " on line " + std::to_string(line_no)});
    }
    dict.index_.emplace(key, dict.tokens_.size());
    dict.tokens_.push_back(std::move(key));
  }
  if (dict.tokens_.size() == 1) {
    return std::unexpected(DictionaryError{DictionaryError::Kind::NoEntries,
                                           "dictionary file " + quote(path) + " does not contain any valid entries"});
  }
  return dict;
}

}  // namespace deltaread::dictionary
