/*
 * Finds one angle for the page from the up vectors of its words and groups the words into lines
 * with that angle taken out. The grouping runs on turned copies and its result is turned back, so
 * callers stay in page coordinates. Nearly level or empty input goes to the grouping as it is.
 */
#include "zeln/skew.hpp"

#include <algorithm>
#include <cmath>

namespace zeln::skew {

using layout_analysis::Line;
using layout_analysis::Word;

float page_skew(const std::vector<Word>& words) {
  constexpr size_t kEnoughLong = 3;
  std::vector<std::pair<float, float>> dirs;  // direction, weight
  // The second pass, over words of any shape, runs only when the first found fewer than three long
  // ones.
  for (bool long_only : {true, false}) {
    dirs.clear();
    // An up vector of (0, -1) gives 0 and (0.1, -1) about 0.1; the weight floor of 1 keeps the
    // total above zero.
    for (const Word& w : words)
      if (!long_only || w.width >= 2.0f * w.height) dirs.push_back({std::atan2(w.up.x, -w.up.y), std::max(1.0f, w.width)});
    if (!long_only || dirs.size() >= kEnoughLong) break;
  }
  if (dirs.empty()) return 0.0f;
  std::sort(dirs.begin(), dirs.end());
  double total = 0;
  for (const auto& d : dirs) total += d.second;
  double acc = 0;
  for (const auto& [dir, weight] : dirs) {
    acc += weight;
    // Widths 10, 30 and 20 in order of angle total 60, so the running sum reaches half at the
    // second word (40 >= 30).
    if (acc >= total / 2) return std::isfinite(dir) ? dir : 0.0f;
  }
  return dirs.back().first;
}

std::vector<Line> find_level_text_lines(const std::vector<Word>& words) {
  const float skew = page_skew(words);
  if (words.empty() || std::abs(skew) < kLevelFrom) return layout_analysis::find_text_lines(words);
  imaging::RectF b = words.front().bounding_rect();
  for (const Word& w : words) b = b.united(w.bounding_rect());
  const imaging::Turn to_level = imaging::Turn::by(-skew, {(b.left + b.right) * 0.5f, (b.top + b.bottom) * 0.5f});
  std::vector<Word> level;
  level.reserve(words.size());
  for (const Word& w : words) level.push_back(to_level.apply(w));
  std::vector<Line> lines = layout_analysis::find_text_lines(level);
  const imaging::Turn to_page = to_level.inverse();
  for (Line& line : lines)
    for (Word& w : line) w = to_page.apply(w);
  return lines;
}

}  // namespace zeln::skew
