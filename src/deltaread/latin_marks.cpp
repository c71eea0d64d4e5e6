/*
 * Replaces full-width and curly marks in a decoded line with ASCII ones where the text around them
 * is not CJK. ascii_classes turns the dictionary into a table from mark class to ASCII class, and
 * fold looks up each class of a reading in that table. Both must be given the same dictionary,
 * since the table holds its indices.
 */
#include "deltaread/latin_marks.hpp"

#include <string_view>
#include <vector>

#include "util/text.hpp"

namespace deltaread::latin_marks {
namespace {

std::optional<char32_t> ascii_counterpart(char32_t c) {
  // The full-width block runs parallel to ASCII: U+FF0C minus 0xFEE0 is U+002C, the comma.
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  if (c == 0x2018 || c == 0x2019) return U'\'';
  if (c == 0x201C || c == 0x201D) return U'"';
  return std::nullopt;
}

bool cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF66 && c <= 0xFFDC) || (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace

AsciiClasses ascii_classes(const dictionary::RecDictionary& dictionary) {
  AsciiClasses out;
  for (size_t k = 0; k < dictionary.size(); ++k) {
    const std::vector<char32_t> chars = util::utf8_chars(dictionary.token(k));
    if (chars.size() != 1) continue;
    const std::optional<char32_t> ascii = ascii_counterpart(chars.front());
    if (!ascii) continue;
    if (const auto to = dictionary.find(std::string(1, static_cast<char>(*ascii)))) out.emplace(k, *to);
  }
  return out;
}

void fold(ctc::DecodedSequence& seq, const AsciiClasses& ascii, std::optional<size_t> space,
          const dictionary::RecDictionary& dictionary, const std::optional<std::string>& unknown_token) {
  const size_t n = seq.indices.size();
  auto token = [&](size_t index) { return dictionary.written(index, unknown_token); };
  // Whether the character a class writes decides the script beside a mark, and whether it is CJK.
  std::vector<std::optional<bool>> script(n);
  for (size_t j = 0; j < n; ++j) {
    const size_t k = seq.indices[j];
    // Spaces and foldable marks keep an empty script, so the search for a neighbour steps over
    // them.
    if (k == space || ascii.contains(k)) continue;
    const std::vector<char32_t> chars = util::utf8_chars(token(k));
    script[j] = !chars.empty() && cjk(chars.front());
  }
  auto beside_cjk = [&](size_t j) {
    for (size_t l = j; l-- > 0;)
      if (script[l]) {
        if (*script[l]) return true;
        break;
      }
    for (size_t r = j + 1; r < n; ++r)
      if (script[r]) return *script[r];
    // A line of marks and spaces alone has no script to go by, and its marks become ASCII.
    return false;
  };
  std::vector<size_t> folded = seq.indices;
  bool any = false;
  for (size_t j = 0; j < n; ++j) {
    const auto it = ascii.find(seq.indices[j]);
    if (it == ascii.end() || beside_cjk(j)) continue;
    folded[j] = it->second;
    any = true;
  }
  if (!any) return;
  seq.indices = std::move(folded);
  // The text is rebuilt from the new indices so that the two stay in step.
  seq.text.clear();
  for (size_t k : seq.indices) seq.text += token(k);
}

}  // namespace deltaread::latin_marks
