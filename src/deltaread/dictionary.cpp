/*
 * Builds the class list from a text file: from_path reads all bytes and from_text checks and
 * splits them. The token vector and the index map grow together, so a token's position in the
 * vector is the class stored in the map.
 */
#include "deltaread/dictionary.hpp"

#include <cerrno>
#include <cstdio>

#include "deltaread/debug.hpp"
#include "util/process.hpp"

namespace deltaread::dictionary {
namespace {

DictionaryError read_error(const std::filesystem::path& path, const std::string& why) {
  return {DictionaryError::Kind::Read, "failed to read dictionary file " + quote(path) + ": " + why};
}

}  // namespace

std::expected<RecDictionary, DictionaryError> RecDictionary::from_path(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(read_error(path, util::os_error_text(errno)));
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // The error code is saved before fclose, which may change errno.
  int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (err) return std::unexpected(read_error(path, util::os_error_text(err)));
  return from_text(text, path);
}

std::expected<RecDictionary, DictionaryError> RecDictionary::from_text(std::string_view text,
                                                                       const std::filesystem::path& path) {
  if (!util::is_valid_utf8(text)) return std::unexpected(read_error(path, "stream did not contain valid UTF-8"));
  RecDictionary dict;
  dict.tokens_.push_back("blank");
  // The blank is indexed too, so a file line "blank" is refused as a duplicate.
  dict.index_.emplace("blank", 0);
  size_t line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // Only a line ended by a newline loses its carriage return here, so a last line without one
    // goes on to the trim with it.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;
    if (line_no == 1) {
      while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    }
    if (line.empty()) continue;
    std::string_view token = util::trim(line);
    // This keeps the space character usable as a token, which trimming would otherwise erase.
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
  // The blank is already in the list, so a size of 1 means the file gave no token.
  if (dict.tokens_.size() == 1) {
    return std::unexpected(DictionaryError{DictionaryError::Kind::NoEntries,
                                           "dictionary file " + quote(path) + " does not contain any valid entries"});
  }
  return dict;
}

}  // namespace deltaread::dictionary
