// Drawn rules that the detector reports as words: horizontal lines and the underlines of links
// come out of the recogniser as runs of "_" or "-"; they are lines of the picture, not text.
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

// Drops (sets to none) every recognised line that reads as a rule where each of its words
// shows one on the page; `texts` holds one entry per line of `lines`.
void drop_rules(const FloatTensor& page, const std::vector<layout_analysis::Line>& lines,
                std::vector<std::optional<text_items::TextLine>>& texts);

}  // namespace zeln::rules
