#include "zeln/layout_analysis.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "zeln/empty_rects.hpp"

namespace zeln::layout_analysis {

using imaging::ceil_i32;
using imaging::IntRect;
using imaging::PointF;
using imaging::RectF;
using imaging::round_i32;
using imaging::Segment;
using imaging::trunc_i32;

namespace {

struct Span {
  float lo, hi;
};

float span_overlap(Span a, Span b) { return std::max(0.0f, std::min(a.hi, b.hi) - std::max(a.lo, b.lo)); }

Span y_span(const Segment& s) { return {std::min(s.start.y, s.end.y), std::max(s.start.y, s.end.y)}; }

bool crosses_any(const Segment& s, const std::vector<Segment>& separators) {
  for (const Segment& sep : separators)
    if (s.crosses(sep)) return true;
  return false;
}

float centre_y(const RectF& r) { return (r.top + r.bottom) * 0.5f; }

float line_cy(const Line& l) {
  return (centre_y(l.front().bounding_rect()) + centre_y(l.back().bounding_rect())) * 0.5f;
}

// From the first word's left to the last word's right.
Span x_span(const Line& l) {
  const float a = l.front().bounding_rect().left, b = l.back().bounding_rect().right;
  return Span{std::min(a, b), std::max(a, b)};
}

Span line_y_span(const Line& l) {
  const RectF a = l.front().bounding_rect(), b = l.back().bounding_rect();
  return Span{std::min(a.top, b.top), std::max(a.bottom, b.bottom)};
}

PointF line_midpoint(const Line& l) {
  return PointF{(l.front().bounding_rect().left + l.back().bounding_rect().right) * 0.5f, line_cy(l)};
}

bool spans_overlap(Span a, Span b) { return std::min(a.hi, b.hi) - std::max(a.lo, b.lo) > 0.0f; }

// Two lines share a row when their heights overlap by half of the lower one or more.
bool same_row(const Line& a, const Line& b) {
  const Span ya = line_y_span(a), yb = line_y_span(b);
  return span_overlap(ya, yb) * 2.0f >= std::min(ya.hi - ya.lo, yb.hi - yb.lo);
}

// A union of x-spans kept as sorted, disjoint intervals.
class SpanUnion {
 public:
  void add(Span s) {
    auto lo = std::lower_bound(parts_.begin(), parts_.end(), s.lo, [](Span p, float x) { return p.hi < x; });
    auto hi = lo;
    while (hi != parts_.end() && hi->lo <= s.hi) {
      s = {std::min(s.lo, hi->lo), std::max(s.hi, hi->hi)};
      ++hi;
    }
    parts_.insert(parts_.erase(lo, hi), s);
  }
  // True when `s` shares a stretch of positive length with the union.
  bool overlaps(Span s) const {
    auto it = std::upper_bound(parts_.begin(), parts_.end(), s.lo, [](float x, Span p) { return x < p.hi; });
    return it != parts_.end() && spans_overlap(*it, s);
  }

 private:
  std::vector<Span> parts_;
};

// Neighbours of every line of `lines` (sorted by vertical centre): the lines of its row that
// start left and right of it, and the nearest lines above and below outside its row that share
// its x-span (none: the line's own index).
struct Neighbours {
  std::vector<std::vector<size_t>> row_left, row_right;
  std::vector<size_t> above, below;
};

Neighbours find_neighbours(const std::vector<Line>& lines) {
  const size_t n = lines.size();
  Neighbours nb{std::vector<std::vector<size_t>>(n), std::vector<std::vector<size_t>>(n), {}, {}};
  float tallest = 0;
  for (const Line& l : lines) tallest = std::max(tallest, line_y_span(l).hi - line_y_span(l).lo);
  // Lines of one row lie less than the tallest line's height apart in the sorted order.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n && line_cy(lines[j]) - line_cy(lines[i]) <= tallest + 1.0f; ++j) {
      if (!same_row(lines[i], lines[j])) continue;
      const bool j_left = x_span(lines[j]).lo < x_span(lines[i]).lo;
      const bool i_left = x_span(lines[i]).lo < x_span(lines[j]).lo;
      if (j_left) nb.row_left[i].push_back(j), nb.row_right[j].push_back(i);
      if (i_left) nb.row_left[j].push_back(i), nb.row_right[i].push_back(j);
    }
  auto under = [&](size_t i, size_t j) {
    return spans_overlap(x_span(lines[i]), x_span(lines[j])) && !same_row(lines[i], lines[j]);
  };
  nb.above.assign(n, 0);
  nb.below.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    nb.above[i] = nb.below[i] = i;
    for (size_t j = i; j-- > 0;)
      if (under(i, j)) {
        nb.above[i] = j;
        break;
      }
    for (size_t j = i + 1; j < n; ++j)
      if (under(i, j)) {
        nb.below[i] = j;
        break;
      }
  }
  return nb;
}

// Gathers lines, sorted top to bottom, into paragraphs and returns them paragraph after
// paragraph. A line joins the paragraph's current line when their x-spans overlap and no
// horizontal separator lies between their midpoints, but never before a line it must follow:
// one above it whose x-span it shares, one of its row further left, or, for a line below the
// current one, a line further right in the current line's row that heads no column of its own
// (nothing waits above it, and no line lies under it or the first one starts left of the middle
// of the gap between the two: a bar of links, the parts of a page header). A paragraph opens at
// the first line still waiting, or at the leftmost waiting line of that line's row.
std::vector<Line> read_paragraphs(const std::vector<Line>& lines, const std::vector<Segment>& horizontal) {
  const Neighbours nb = find_neighbours(lines);
  std::vector<bool> taken(lines.size(), false);
  auto waiting = [&](size_t i) { return !taken[i]; };
  auto waits_in_row = [&](size_t i) { return std::any_of(nb.row_left[i].begin(), nb.row_left[i].end(), waiting); };
  auto row_goes_on = [&](size_t current) {
    return std::any_of(nb.row_right[current].begin(), nb.row_right[current].end(), [&](size_t k) {
      const bool heads_nothing = nb.above[k] == k || taken[nb.above[k]];
      const float gap_middle = (x_span(lines[current]).hi + x_span(lines[k]).lo) * 0.5f;
      return waiting(k) && heads_nothing && (nb.below[k] == k || x_span(lines[nb.below[k]]).lo <= gap_middle);
    });
  };
  std::vector<Line> result;
  for (size_t first = 0; first < lines.size();) {
    if (taken[first]) {
      ++first;
      continue;
    }
    size_t start = first;
    for (size_t k : nb.row_left[first])
      if (waiting(k) && x_span(lines[k]).lo < x_span(lines[start]).lo) start = k;
    taken[start] = true;
    size_t current = start;
    result.push_back(lines[start]);
    SpanUnion waiting_above;
    for (size_t j = first; j < lines.size(); ++j) {
      if (taken[j]) continue;
      const Span b = x_span(lines[j]);
      const bool joins = spans_overlap(x_span(lines[current]), b) &&
                         !crosses_any(Segment{line_midpoint(lines[current]), line_midpoint(lines[j])}, horizontal) &&
                         !waiting_above.overlaps(b) && !waits_in_row(j) &&
                         (same_row(lines[j], lines[current]) || !row_goes_on(current));
      if (!joins) {
        waiting_above.add(b);
        continue;
      }
      taken[j] = true;
      current = j;
      result.push_back(lines[j]);
    }
  }
  return result;
}

}  // namespace

std::vector<Line> group_into_lines(const std::vector<Word>& words, const std::vector<Segment>& separators) {
  // A word and the edges the chaining compares, worked out once rather than at every step.
  struct Candidate {
    const Word* word;
    float left_mid_x;
    Span left_span;
  };
  std::vector<Candidate> remaining;
  remaining.reserve(words.size());
  for (const Word& w : words) {
    const Segment l = imaging::leftmost_edge(w);
    remaining.push_back({&w, l.midpoint().x, y_span(l)});
  }
  std::stable_sort(remaining.begin(), remaining.end(), [](const Candidate& a, const Candidate& b) {
    return trunc_i32(a.word->bounding_rect().left) < trunc_i32(b.word->bounding_rect().left);
  });
  std::vector<Line> lines;
  while (!remaining.empty()) {
    Line line{*remaining.front().word};
    remaining.erase(remaining.begin());
    for (;;) {
      const Word& last = line.back();
      const Segment r = imaging::rightmost_edge(last);
      const float rmid = r.midpoint().x;
      const Span rspan = y_span(r);
      size_t best = remaining.size();
      int32_t best_x = 0;
      for (size_t i = 0; i < remaining.size(); ++i) {
        const Candidate& c = remaining[i];
        const Word& w = *c.word;
        if (!(w.centre.x > last.centre.x)) continue;
        if (!(c.left_mid_x - rmid >= -5.0f)) continue;
        if (!(span_overlap(c.left_span, rspan) >= 5.0f)) continue;
        if (!separators.empty() && crosses_any(Segment{last.centre, w.centre}, separators)) continue;
        const int32_t x = trunc_i32(w.centre.x);
        if (best == remaining.size() || x < best_x) best = i, best_x = x;
      }
      if (best == remaining.size()) break;
      line.push_back(*remaining[best].word);
      remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<IntRect> find_block_separators(const std::vector<Word>& words, const IntRect& page) {
  const auto lines = group_into_lines(words, {});
  std::vector<int32_t> gaps;
  for (const Line& line : lines)
    for (size_t i = 1; i < line.size(); ++i)
      gaps.push_back(round_i32(std::max(0.0f, line[i].bounding_rect().left - line[i - 1].bounding_rect().right)));
  std::sort(gaps.begin(), gaps.end());

  auto to_u32 = [](int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
  };
  const uint32_t min_width = gaps.empty() ? 30 : to_u32(int64_t{gaps[gaps.size() / 2]} * 3);
  const uint32_t min_height =
      words.empty() ? 0 : to_u32(int64_t{std::max(0, round_i32(words[words.size() / 2].height))} * 3);

  std::vector<IntRect> obstacles;
  obstacles.reserve(words.size());
  for (const Word& w : words) {
    const RectF b = w.bounding_rect();
    obstacles.push_back({trunc_i32(b.left), trunc_i32(b.top), ceil_i32(b.right), ceil_i32(b.bottom)});
  }
  empty_rects::FilterRectIter filter(empty_rects::MaxEmptyRects(obstacles, page, min_width, min_height), 0.5f);
  std::vector<IntRect> result;
  while (result.size() < 80) {
    auto r = filter.next();
    if (!r) break;
    result.push_back(*r);
  }
  return result;
}

std::vector<Line> find_text_lines(const std::vector<Word>& words) {
  if (words.empty()) return {};
  RectF all = words.front().bounding_rect();
  for (const Word& w : words) all = all.united(w.bounding_rect());
  const IntRect page{trunc_i32(all.left), trunc_i32(all.top), ceil_i32(all.right), ceil_i32(all.bottom)};

  std::vector<Segment> vertical, horizontal;
  for (const IntRect& s : find_block_separators(words, page)) {
    const auto x = static_cast<float>((int64_t{s.left} + s.right) / 2);
    const auto y = static_cast<float>((int64_t{s.top} + s.bottom) / 2);
    vertical.push_back({{x, static_cast<float>(s.top)}, {x, static_cast<float>(s.bottom)}});
    horizontal.push_back({{static_cast<float>(s.left), y}, {static_cast<float>(s.right), y}});
  }

  std::vector<Line> lines = group_into_lines(words, vertical);
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const Line& a, const Line& b) { return trunc_i32(line_cy(a)) < trunc_i32(line_cy(b)); });
  return read_paragraphs(lines, horizontal);
}

}  // namespace zeln::layout_analysis
