#include "zeln/rules.hpp"

#include <algorithm>
#include <cmath>

namespace zeln::rules {

bool reads_as_rule(std::string_view text) {
  size_t marks = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (c != '-' && c != '_' && c != '~' && c != '=') return false;
    ++marks;
  }
  return marks >= 2;
}

bool shows_rule(const FloatTensor& page, const layout_analysis::Word& word, float typical_height) {
  if (page.rank() < 2) return false;
  const int64_t ph = page.dim(page.rank() - 2), pw = page.dim(page.rank() - 1);
  const imaging::RectF b = word.bounding_rect();
  const int64_t left = std::max<int64_t>(0, imaging::trunc_i32(b.left));
  const int64_t top = std::max<int64_t>(0, imaging::trunc_i32(b.top));
  const int64_t right = std::min<int64_t>(pw, imaging::ceil_i32(b.right));
  const int64_t bottom = std::min<int64_t>(ph, imaging::ceil_i32(b.bottom));
  const int64_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0 || !(word.width >= 2.0f * word.height) || !(word.height * 2.0f < typical_height)) return false;

  // Ink is whatever differs clearly from the box's commonest value (dark or light pages alike).
  std::vector<float> values;
  values.reserve(static_cast<size_t>(w * h));
  for (int64_t y = top; y < bottom; ++y)
    for (int64_t x = left; x < right; ++x) values.push_back(page.data()[y * pw + x]);
  auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  const float background = *mid;
  auto ink = [&](int64_t x, int64_t y) { return std::abs(page.data()[y * pw + x] - background) > 0.25f; };

  // Rows holding ink must form one band no thicker than half the box, inked along a good part
  // of its length at its densest row (a dashed underline is about half ink).
  std::vector<int64_t> per_row(static_cast<size_t>(h), 0);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = left; x < right; ++x) per_row[static_cast<size_t>(y)] += ink(x, top + y) ? 1 : 0;
  int64_t first = -1, last = -1, densest = 0;
  for (int64_t y = 0; y < h; ++y) {
    const int64_t n = per_row[static_cast<size_t>(y)];
    if (n * 50 < w) continue;  // a stray pixel or two
    if (last >= 0 && last != y - 1) return false;  // a second stroke, as in "="
    if (first < 0) first = y;
    last = y;
    densest = std::max(densest, n);
  }
  return first >= 0 && (last - first + 1) * 2 <= h && densest * 10 >= w * 3;
}

void drop_rules(const FloatTensor& page, const std::vector<layout_analysis::Line>& lines,
                std::vector<std::optional<text_items::TextLine>>& texts) {
  std::vector<float> heights;
  for (const auto& line : lines)
    for (const auto& w : line) heights.push_back(w.height);
  if (heights.empty()) return;
  auto mid = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
  std::nth_element(heights.begin(), mid, heights.end());
  const float typical = *mid;
  for (size_t i = 0; i < lines.size() && i < texts.size(); ++i) {
    if (!texts[i] || !reads_as_rule(texts[i]->text())) continue;
    if (std::all_of(lines[i].begin(), lines[i].end(),
                    [&](const layout_analysis::Word& w) { return shows_rule(page, w, typical); }))
      texts[i].reset();
  }
}

}  // namespace zeln::rules
