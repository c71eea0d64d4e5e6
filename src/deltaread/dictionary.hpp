// The recogniser's character list: class 0 is the CTC blank ("blank"), the file's tokens follow
// from class 1 in file order.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace deltaread::dictionary {

struct DictionaryError {
  enum class Kind { Read, NoEntries, DuplicateEntry };
  Kind kind;
  std::string message;
};

class RecDictionary {
 public:
  // One token per line (LF or CRLF endings); leading byte-order marks of the first line are
  // dropped; tokens are trimmed of Unicode white space unless the line is white space only;
  // empty lines give no token but are counted in line numbers.
  static std::expected<RecDictionary, DictionaryError> from_path(const std::filesystem::path& path);
  // The same rules on text already in memory; `path` only names the source in messages.
  static std::expected<RecDictionary, DictionaryError> from_text(std::string_view text,
                                                                 const std::filesystem::path& path);

  size_t size() const { return tokens_.size(); }
  const std::string& token(size_t index) const { return tokens_[index]; }
  const std::vector<std::string>& tokens() const { return tokens_; }
  // What class `index` writes: its token, or past the list the unknown token (nothing without one).
  std::string_view written(size_t index, const std::optional<std::string>& unknown_token) const {
    if (index < tokens_.size()) return tokens_[index];
    return unknown_token ? std::string_view(*unknown_token) : std::string_view();
  }
  // The class of a token, if the list has it.
  std::optional<size_t> find(const std::string& token) const {
    const auto it = index_.find(token);
    return it == index_.end() ? std::nullopt : std::optional<size_t>(it->second);
  }

 private:
  std::vector<std::string> tokens_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace deltaread::dictionary
