#include "zeln/rules.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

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

bool reads_as_no_word(std::string_view text) {
  bool after_alnum = false;
  for (char c : text) {
    const bool alnum = std::isalnum(static_cast<unsigned char>(c)) != 0;
    if (alnum && after_alnum) return false;
    after_alnum = alnum;
  }
  return true;
}

namespace {

struct Box {
  int64_t left, top, right, bottom;
};

// The word's bounding box clipped to the page; empty when it lies outside.
Box clipped_box(const imaging::RectF& b, int64_t pw, int64_t ph) {
  return {std::max<int64_t>(0, imaging::trunc_i32(b.left)), std::max<int64_t>(0, imaging::trunc_i32(b.top)),
          std::min<int64_t>(pw, imaging::ceil_i32(b.right)), std::min<int64_t>(ph, imaging::ceil_i32(b.bottom))};
}

// The value that would stand at index k were the values sorted (they are reordered).
float nth_value(std::vector<float>& values, size_t k) {
  auto it = values.begin() + static_cast<std::ptrdiff_t>(k);
  std::nth_element(values.begin(), it, values.end());
  return *it;
}

float median(std::vector<float>& values) { return nth_value(values, values.size() / 2); }

// The pixels of the box on a page `pw` wide, row by row.
std::vector<float> box_values(const float* px, int64_t pw, const Box& b) {
  std::vector<float> values;
  values.reserve(static_cast<size_t>((b.right - b.left) * (b.bottom - b.top)));
  for (int64_t y = b.top; y < b.bottom; ++y)
    for (int64_t x = b.left; x < b.right; ++x) values.push_back(px[y * pw + x]);
  return values;
}

}  // namespace

bool shows_no_writing(const FloatTensor& page, const layout_analysis::Word& word) {
  if (page.rank() < 2) return false;
  const int64_t ph = page.dim(page.rank() - 2), pw = page.dim(page.rank() - 1);
  const Box b = clipped_box(word.bounding_rect(), pw, ph);
  if (b.right - b.left < 3 || b.bottom - b.top < 3) return false;
  const float* px = page.data();
  std::vector<float> values = box_values(px, pw, b);
  // Bare ground: nine in ten pixels within a few grey levels of each other.
  auto at = [&](double q) { return nth_value(values, static_cast<size_t>(q * static_cast<double>(values.size() - 1))); };
  constexpr float kBare = 0.08f;
  if (at(0.95) - at(0.05) < kBare) return true;

  // Two grounds: letters leave a box's sides on their ground, so opposite sides a quarter of
  // the page's range apart lie on either side of an edge.
  auto row = [&](int64_t y) {
    values.clear();
    for (int64_t x = b.left; x < b.right; ++x) values.push_back(px[y * pw + x]);
    return median(values);
  };
  auto column = [&](int64_t x) {
    values.clear();
    for (int64_t y = b.top; y < b.bottom; ++y) values.push_back(px[y * pw + x]);
    return median(values);
  };
  constexpr float kApart = 0.25f;
  return std::abs(row(b.top) - row(b.bottom - 1)) > kApart || std::abs(column(b.left) - column(b.right - 1)) > kApart;
}

bool shows_rule(const FloatTensor& page, const layout_analysis::Word& word, float typical_height) {
  if (page.rank() < 2) return false;
  const int64_t ph = page.dim(page.rank() - 2), pw = page.dim(page.rank() - 1);
  const Box box = clipped_box(word.bounding_rect(), pw, ph);
  const auto [left, top, right, bottom] = box;
  const int64_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0 || !(word.width >= 2.0f * word.height) || !(word.height * 2.0f < typical_height)) return false;

  // Ink is whatever differs clearly from the box's commonest value (dark or light pages alike).
  std::vector<float> values = box_values(page.data(), pw, box);
  const float background = median(values);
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
  const float typical = median(heights);
  for (size_t i = 0; i < lines.size() && i < texts.size(); ++i) {
    if (!texts[i]) continue;
    const std::string text = texts[i]->text();
    const auto& words = lines[i];
    auto every_word = [&](auto&& shows) { return std::all_of(words.begin(), words.end(), shows); };
    const bool drop =
        text.find_first_not_of(' ') == std::string::npos ||
        (reads_as_rule(text) && every_word([&](const layout_analysis::Word& w) { return shows_rule(page, w, typical); })) ||
        (reads_as_no_word(text) && every_word([&](const layout_analysis::Word& w) { return shows_no_writing(page, w); }));
    if (drop) texts[i].reset();
  }
}

}  // namespace zeln::rules
