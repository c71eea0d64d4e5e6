// Lines of the picture that the detector reports as words: drawn rules and the underlines of
// links, which come out of the recogniser as runs of "_" or "-", and the edges of a photographed
// sheet against what it lies on or bare patches of it, which come out as a mark or a lone
// letter. None of them is text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "zeln/layout_analysis.hpp"
#include "zeln/tensor.hpp"
#include "zeln/text_items.hpp"

namespace zeln::rules {

// True when the text is made of dashes, underscores, tildes and equals signs (the recogniser's
// reads of a drawn line, which may end in another of them) and blanks, at least two marks.
bool reads_as_rule(std::string_view text);

// True when the word's box on the [1, H, W] page holds one thin horizontal stroke and nothing
// else, and the word is less than half as high as `typical_height` (a word of text).
bool shows_rule(const FloatTensor& page, const layout_analysis::Word& word, float typical_height);

// True when the text holds no two letters or digits in a row (marks, a lone letter, blanks).
bool reads_as_no_word(std::string_view text);

// True when the word's box on the [1, H, W] page holds no writing: bare ground (hardly any
// contrast inside it), or a boundary between two grounds, two opposite sides of the box clearly
// differing in brightness as where paper meets the desk it lies on.
bool shows_no_writing(const FloatTensor& page, const layout_analysis::Word& word);

// Drops (sets to none) every recognised line that reads as a rule where each of its words
// shows one on the page, that reads as no word where none of its words shows writing, or
// that holds nothing but blanks; `texts` holds one entry per line of `lines`.
void drop_rules(const FloatTensor& page, const std::vector<layout_analysis::Line>& lines,
                std::vector<std::optional<text_items::TextLine>>& texts);

}  // namespace zeln::rules
