// The skew of a page from its detected words, and line grouping that sees the page level.
#pragma once

#include <vector>

#include "zeln/layout_analysis.hpp"

namespace zeln::skew {

// The page's skew in radians, positive where its lines run down to the right: the median
// direction of the words, each counting by its width; words at least twice as wide as tall
// alone when there are a few of them (a short word's rectangle turns with its letters). 0 for
// no words.
float page_skew(const std::vector<layout_analysis::Word>& words);

// Pages skewed by less than this (radians) are grouped as they lie.
inline constexpr float kLevelFrom = 0.0035f;  // 0.2 degrees

// Lines in reading order (layout_analysis::find_text_lines) of the page turned level by its
// skew, each line's words given back as they lie on the page: on a skewed page a line drifts by
// a line's height or more across a column, and the grouping's rules are those of level lines.
std::vector<layout_analysis::Line> find_level_text_lines(const std::vector<layout_analysis::Word>& words);

}  // namespace zeln::skew
