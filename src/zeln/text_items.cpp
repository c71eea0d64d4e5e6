/*
 * Builds the recogniser's alphabet, turns a set of allowed characters into the class labels to
 * shut out, and joins a line's characters into UTF-8 text.
 */
#include "zeln/text_items.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace zeln::text_items {

const std::string& default_alphabet() {
  static const std::string alphabet = [] {
    std::string s = " 0123456789";
    for (char c = 0x21; c <= 0x2F; ++c) s += c;
    for (char c = 0x3A; c <= 0x40; ++c) s += c;
    for (char c = 0x5B; c <= 0x60; ++c) s += c;
    for (char c = 0x7B; c <= 0x7E; ++c) s += c;
    // This "E" follows 43 characters and so gets label 44. Removing it would shift the label of
    // each letter after it.
    s += 'E';
    for (char c = 'A'; c <= 'Z'; ++c) s += c;
    for (char c = 'a'; c <= 'z'; ++c) s += c;
    return s;
  }();
  return alphabet;
}

std::vector<size_t> excluded_labels(std::string_view alphabet, std::string_view allowed) {
  const auto ok = util::utf8_chars(allowed);
  const auto chars = util::utf8_chars(alphabet);
  std::vector<size_t> out;
  // Matching is by character, not position, so both labels of "E" are excluded or kept together.
  for (size_t i = 0; i < chars.size(); ++i)
    if (std::find(ok.begin(), ok.end(), chars[i]) == ok.end()) out.push_back(i + 1);
  return out;
}

std::string TextLine::text() const {
  std::string out;
  for (const TextChar& c : chars) util::append_utf8(out, c.ch);
  return out;
}

}  // namespace zeln::text_items
