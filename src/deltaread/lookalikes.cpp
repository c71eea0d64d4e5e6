/*
 * Corrects digits and capitals misread as letters of the same shape, judging each by the run of
 * characters it stands in. settle reduces the reading to one ASCII character per entry, lets a
 * pass over numbers and a pass over words note the wanted characters, then maps these back to
 * dictionary classes and rebuilds the text.
 */
#include "deltaread/lookalikes.hpp"

#include <string_view>
#include <vector>

namespace deltaread::lookalikes {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool letter(char c) { return upper(c) || lower(c); }

// The capital a lower-case letter is taken for, or 0.
char capital_of(char c) {
  if (c == 'l') return 'I';
  return std::string_view("ciosuvwxz").find(c) != std::string_view::npos ? static_cast<char>(c - 'a' + 'A') : 0;
}

}  // namespace

void settle(ctc::DecodedSequence& seq, const dictionary::RecDictionary& dictionary,
            const std::optional<std::string>& unknown_token) {
  const size_t n = seq.indices.size();
  // The ASCII character each entry writes, 0 for anything else.
  std::vector<char> chars(n, 0);
  for (size_t j = 0; j < n; ++j) {
    const size_t k = seq.indices[j];
    // The size is in bytes, so a character outside ASCII stays 0 and ends a number or a word.
    if (k < dictionary.size() && dictionary.token(k).size() == 1) chars[j] = dictionary.token(k)[0];
  }
  std::vector<char> want = chars;
  auto letter_at = [&](size_t j) { return j < n && letter(chars[j]); };

  auto in_number = [](char c) { return digit(c) || c == 'o' || c == 'O' || c == '.' || c == ','; };
  for (size_t j = 0; j < n;) {  // numbers
    if (!in_number(chars[j])) {
      ++j;
      continue;
    }
    size_t end = j;
    bool digits = false;
    while (end < n && in_number(chars[end])) digits = digits || digit(chars[end]), ++end;
    // "2OO4" is one run with digits and becomes "2004"; in "B2o" the letter before the run blocks
    // the change.
    if (digits && !(j > 0 && letter_at(j - 1)) && !letter_at(end))
      for (size_t i = j; i < end; ++i)
        if (chars[i] == 'o' || chars[i] == 'O') want[i] = '0';
    j = end;
  }
  for (size_t j = 0; j < n;) {  // words of capitals
    if (!letter_at(j)) {
      ++j;
      continue;
    }
    size_t end = j, lowers = 0;
    while (letter_at(end)) lowers += lower(chars[end]), ++end;
    const size_t length = end - j;
    // "CONDITiONS" has 1 small letter in 10, and 3 <= 10 lets it through; "Iowa" has 3 in 4, and 9
    // > 4 leaves it alone.
    if (length >= 4 && upper(chars[j]) && 3 * lowers <= length)
      for (size_t i = j; i < end; ++i)
        if (lower(chars[i]) && capital_of(chars[i]) && !(i + 1 == end && chars[i] == 's')) want[i] = capital_of(chars[i]);
    j = end;
  }

  bool any = false;
  for (size_t j = 0; j < n; ++j) {
    if (want[j] == chars[j]) continue;
    // Where the dictionary lacks the wanted character, the entry stays as read.
    if (const auto k = dictionary.find(std::string(1, want[j]))) seq.indices[j] = *k, any = true;
  }
  if (!any) return;
  seq.text.clear();
  for (size_t k : seq.indices)
    seq.text += dictionary.written(k, unknown_token);
}

}  // namespace deltaread::lookalikes
