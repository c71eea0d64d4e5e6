// Recognised characters and lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zeln/geom_util.hpp"

namespace zeln::text_items {

struct TextChar {
  char32_t ch;
  geom_util::IntRect rect;  // in page pixels
  bool operator==(const TextChar&) const = default;
};

struct TextLine {
  std::vector<TextChar> chars;  // left to right
  // The characters one after another, UTF-8 encoded.
  std::string text() const;
};

// Unicode scalar values of UTF-8 text; an invalid byte sequence gives U+FFFD.
std::vector<char32_t> utf8_chars(std::string_view s);
void append_utf8(std::string& out, char32_t c);

}  // namespace zeln::text_items
