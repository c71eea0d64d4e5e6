// Recognised characters and lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imaging/geometry.hpp"

namespace zeln::text_items {

struct TextChar {
  char32_t ch;
  imaging::IntRect rect;  // in page pixels
  bool operator==(const TextChar&) const = default;
};

struct TextLine {
  std::vector<TextChar> chars;  // left to right
  // The characters one after another, UTF-8 encoded.
  std::string text() const;
};

// The 96 characters of the default recogniser: space, digits, ASCII punctuation, "E", "A" to
// "Z", "a" to "z" ("E" twice, labels 44 and 49). Class label k stands for character k − 1.
const std::string& default_alphabet();

// Labels (character position + 1) of the alphabet's characters that `allowed` does not contain.
std::vector<size_t> excluded_labels(std::string_view alphabet, std::string_view allowed);

}  // namespace zeln::text_items
