// Chaining word rectangles into text lines and putting the lines into reading order, column by
// column, using the white space between words as column and paragraph separators.
#pragma once

#include <vector>

#include "imaging/geometry.hpp"

namespace zeln::layout_analysis {

using Word = imaging::RotatedRect;
using Line = std::vector<Word>;

// Every word lands in exactly one line; lines come in reading order.
std::vector<Line> find_text_lines(const std::vector<Word>& words);

// Chains words left to right; no chain step crosses one of `separators`. Lines come in the order
// in which they were started (by the left edge of their first word).
std::vector<Line> group_into_lines(const std::vector<Word>& words, const std::vector<imaging::Segment>& separators);

// Up to 80 large empty rectangles of the page between the words' boxes.
std::vector<imaging::IntRect> find_block_separators(const std::vector<Word>& words, const imaging::IntRect& page);

}  // namespace zeln::layout_analysis
