#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <limits>

#include "zeln/empty_rects.hpp"
#include "zeln/layout_analysis.hpp"

namespace zeln::layout_analysis {
namespace {

using empty_rects::FilterRectIter;
using empty_rects::MaxEmptyRects;
using empty_rects::Partition;
using empty_rects::PartitionHeap;
using imaging::IntRect;
using imaging::Segment;

// An upright word rectangle by its left, top, width and height.
Word word(float left, float top, float w, float h) { return Word{{left + w / 2, top + h / 2}, {0, -1}, w, h}; }

std::vector<IntRect> drain(MaxEmptyRects s) {
  std::vector<IntRect> out;
  while (auto r = s.next()) out.push_back(*r);
  return out;
}

std::vector<float> lefts(const Line& l) {
  std::vector<float> out;
  for (const Word& w : l) out.push_back(w.bounding_rect().left);
  return out;
}

TEST(EmptyRects, BoundaryAloneEmptyBoundaryAndScoreWeights) {
  EXPECT_EQ(drain(MaxEmptyRects({}, {0, 0, 100, 50}, 0, 0)), (std::vector<IntRect>{{0, 0, 100, 50}}));
  EXPECT_TRUE(drain(MaxEmptyRects({}, {0, 0, 0, 50}, 0, 0)).empty());
  EXPECT_FLOAT_EQ(empty_rects::score({0, 0, 10, 10}), std::sqrt(0.5f * 100));
  EXPECT_FLOAT_EQ(empty_rects::score({0, 0, 10, 80}), std::sqrt(1.5f * 800));    // aspect 3
  EXPECT_FLOAT_EQ(empty_rects::score({0, 0, 10, 320}), std::sqrt(5.0f * 3200));  // aspect 5
}

TEST(EmptyRects, EqualScoresComeOutInTheHeapsOrder) {
  // The four sides around a centred obstacle all score the same; the heap's sift rules yield
  // above, below, left, right (a standard priority queue would differ).
  auto out = drain(MaxEmptyRects({{40, 40, 60, 60}}, {0, 0, 100, 100}, 0, 0));
  EXPECT_EQ(out, (std::vector<IntRect>{{0, 0, 100, 40}, {0, 60, 100, 100}, {0, 0, 40, 100}, {60, 0, 100, 100}}));
}

TEST(EmptyRects, HeapUsesTotalOrderAndPrefersTheRightChildOnTies) {
  PartitionHeap heap;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float scores[] = {1, 5, 5, 5, nan, 2, 5};
  for (int i = 0; i < 7; ++i) heap.push(Partition{{i, 0, i + 1, 1}, {}, scores[i]});
  std::vector<int> order;
  while (auto p = heap.pop()) order.push_back(p->boundary.left);
  EXPECT_EQ(order, (std::vector<int>{4, 2, 6, 1, 3, 5, 0}));
}

TEST(EmptyRects, MinimumSizeKeepsNarrowStripsOut) {
  // A strip 29 wide between two words is below the minimum width 30.
  EXPECT_TRUE(drain(MaxEmptyRects({{0, 0, 50, 100}, {79, 0, 130, 100}}, {0, 0, 130, 100}, 30, 60)).empty());
  EXPECT_EQ(drain(MaxEmptyRects({{0, 0, 50, 100}, {80, 0, 130, 100}}, {0, 0, 130, 100}, 30, 60)),
            (std::vector<IntRect>{{50, 0, 80, 100}}));
}

// Word-sized boxes on a grid of `rows` × `cols`, `pitch` apart.
std::vector<IntRect> grid(int rows, int cols, int size, int pitch) {
  std::vector<IntRect> boxes;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) boxes.push_back({c * pitch, r * pitch, c * pitch + size, r * pitch + size});
  return boxes;
}

TEST(EmptyRects, ASearchWithoutRoomEndsWithinItsBounds) {
  // Boxes 5 apart: no gap is 30 wide and 60 tall, so every partition splits again until the
  // search has used its visits or its copies, with nothing found.
  const empty_rects::SearchBounds bounds;
  for (const auto& [rows, cols] : {std::pair{40, 50}, std::pair{100, 160}}) {
    MaxEmptyRects search(grid(rows, cols, 10, 15), {0, 0, cols * 15, rows * 15}, 30, 60);
    EXPECT_FALSE(search.next());
    EXPECT_TRUE(search.visited() == bounds.max_visits || search.copied() >= bounds.max_copies) << rows * cols;
    EXPECT_LE(search.visited(), bounds.max_visits);
    EXPECT_LT(search.copied(), bounds.max_copies + 4 * static_cast<size_t>(rows * cols));  // one visit's copies more
    EXPECT_FALSE(search.next());
  }
}

TEST(EmptyRects, TheBoundsKeepWhatWasFound) {
  // Two columns of lines: the separators taken from the filter are the same with ten times the
  // work, and a search stopped early yields the first of the rectangles a longer one yields.
  std::vector<IntRect> words;
  for (int line = 0; line < 40; ++line)
    for (int col = 0; col < 2; ++col)
      for (int w = 0; w < 4; ++w)
        words.push_back({40 + col * 520 + w * 110, 40 + line * 30, 140 + col * 520 + w * 110, 60 + line * 30});
  const IntRect page{0, 0, 1100, 1300};
  auto separators = [&](empty_rects::SearchBounds bounds) {
    FilterRectIter filter(MaxEmptyRects(words, page, 30, 60, bounds), 0.5f);
    std::vector<IntRect> out;
    while (out.size() < 80)
      if (auto r = filter.next()) out.push_back(*r); else break;
    return out;
  };
  const auto found = separators({});
  EXPECT_EQ(found.size(), 80u);
  EXPECT_EQ(found, separators({5'000'000, 30'000'000}));

  const auto longer = drain(MaxEmptyRects(words, page, 30, 60, {4000, 3'000'000}));
  const auto shorter = drain(MaxEmptyRects(words, page, 30, 60, {2000, 3'000'000}));
  ASSERT_LT(shorter.size(), longer.size());
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
}

TEST(EmptyRects, FilterDropsOverlapOfHalfAndKeepsLess) {
  EXPECT_FLOAT_EQ((IntRect{0, 0, 10, 10}).overlap_ratio({0, 0, 10, 5}), 0.5f);
  EXPECT_FLOAT_EQ((IntRect{0, 0, 100, 1}).overlap_ratio({0, 0, 49, 1}), 0.49f);
  EXPECT_FLOAT_EQ((IntRect{0, 0, 10, 10}).overlap_ratio({20, 20, 30, 30}), 0.0f);
  auto from = [](std::vector<IntRect> rects) {
    auto i = std::make_shared<size_t>(0);
    return [rects, i]() -> std::optional<IntRect> {
      if (*i == rects.size()) return std::nullopt;
      return rects[(*i)++];
    };
  };
  FilterRectIter f(from({{0, 0, 10, 10}, {0, 0, 10, 5}, {0, 0, 100, 1}, {0, 0, 49, 1}, {50, 50, 60, 60}}), 0.5f);
  std::vector<IntRect> out;
  while (auto r = f.next()) out.push_back(*r);
  EXPECT_EQ(out, (std::vector<IntRect>{{0, 0, 10, 10}, {0, 0, 100, 1}, {0, 0, 49, 1}, {50, 50, 60, 60}}));
}

TEST(GroupIntoLines, ChainingRules) {
  struct Case {
    const char* name;
    Word second;
    size_t lines;
  } cases[] = {
      {"overlap by 5 chains", word(45, 0, 50, 20), 1},
      {"overlap by 6 does not", word(44, 0, 50, 20), 2},
      {"4 pixels of shared height stay apart", word(60, 16, 50, 20), 2},
      {"5 pixels of shared height chain", word(60, 15, 50, 20), 1},
      {"equal centre x is never appended", word(0, 5, 50, 20), 2},
      {"far apart at the same height chain", word(1000, 0, 50, 20), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(group_into_lines({word(0, 0, 50, 20), c.second}, {}).size(), c.lines) << c.name;

  const Segment wall{{500, -10}, {500, 30}};
  EXPECT_EQ(group_into_lines({word(0, 0, 50, 20), word(1000, 0, 50, 20)}, {wall}).size(), 2u);
}

TEST(GroupIntoLines, PicksTheNearestCandidateAndStartsLinesByLeftEdge) {
  const auto lines =
      group_into_lines({word(300, 0, 50, 20), word(100, 0, 50, 20), word(0, 0, 50, 20), word(50, 100, 50, 20)}, {});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lefts(lines[0]), (std::vector<float>{0, 100, 300}));
  EXPECT_EQ(lefts(lines[1]), (std::vector<float>{50}));
}

TEST(FindTextLines, OneWordAndNoWords) {
  EXPECT_TRUE(find_text_lines({}).empty());
  const auto lines = find_text_lines({word(10, 10, 80, 20)});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 1u);
  EXPECT_TRUE(find_block_separators({word(10, 10, 80, 20)}, {10, 10, 90, 30}).empty());
}

TEST(FindTextLines, TwoColumnsReadLeftColumnFirst) {
  std::vector<Word> words;
  for (int i = 0; i < 5; ++i) {
    const float y = 30.0f * static_cast<float>(i);
    for (float x : {0.0f, 110.0f, 400.0f, 510.0f}) words.push_back(word(x, y, 90, 20));
  }
  const auto lines = find_text_lines(words);
  ASSERT_EQ(lines.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const float x = i < 5 ? 0.0f : 400.0f;
    EXPECT_EQ(lefts(lines[i]), (std::vector<float>{x, x + 110})) << i;
    EXPECT_EQ(lines[i][0].bounding_rect().top, 30.0f * static_cast<float>(i % 5)) << i;
  }
}

TEST(FindTextLines, LinesWhoseSpansOnlyTouchStayInSeparateParagraphs) {
  // B's span touches A's at x = 100; C lies under A.
  auto order = [](float b_left) {
    std::vector<float> tops;
    for (const Line& l : find_text_lines({word(0, 0, 100, 20), word(b_left, 25, 100, 20), word(0, 50, 100, 20)}))
      tops.push_back(l[0].bounding_rect().top);
    return tops;
  };
  EXPECT_EQ(order(100), (std::vector<float>{0, 50, 25}));
  EXPECT_EQ(order(99), (std::vector<float>{0, 25, 50}));
}

// A line of words 10 px apart, each `widths[i]` wide and 20 high, starting at `left`.
std::vector<Word> text_line(float left, float top, const std::vector<float>& widths) {
  std::vector<Word> out;
  for (float w : widths) {
    out.push_back(word(left, top, w, 20));
    left += w + 10;
  }
  return out;
}

// Every word's (left, top) in reading order.
std::vector<std::pair<float, float>> word_order(const std::vector<Word>& words) {
  std::vector<std::pair<float, float>> out;
  for (const Word& w : words) out.emplace_back(w.bounding_rect().left, w.bounding_rect().top);
  return out;
}
std::vector<std::pair<float, float>> word_order(const std::vector<Line>& lines) {
  std::vector<Word> words;
  for (const Line& l : lines) words.insert(words.end(), l.begin(), l.end());
  return word_order(words);
}

TEST(FindTextLines, SingleColumnLayoutsReadInTheOrderWritten) {
  // Every page is given as its lines in reading order (a line's left, top and word widths); the
  // words are handed over in reverse and must come back in the order written.
  struct Row {
    float left, top;
    std::vector<float> widths;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
  };
  const std::vector<float> full = {80, 60, 90, 70, 80, 60, 90, 70};  // 670 px
  const Case cases[] = {
      {"short headings over indented lines that start right of them",
       {{0, 0, {60}}, {80, 25, {60, 50, 90, 70}}, {0, 50, {100}}, {80, 75, {60, 120}}, {0, 100, {140}},
        {80, 125, full}, {80, 150, full}}},
      {"heading over an indented first line",
       {{0, 0, {300}}, {40, 40, {80, 60, 90, 70, 80}}, {0, 65, full}, {0, 90, {80, 60}}}},
      {"short last line, then a paragraph whose first line ends short",
       {{0, 0, full}, {0, 25, full}, {0, 50, {60, 40}}, {0, 90, {80, 60, 90}}, {0, 115, full}, {0, 140, full}}},
      {"bar of links far apart above a heading and text",
       {{0, 0, {40}}, {100, 1, {50}}, {210, 0, {60}}, {330, 1, {40, 50}}, {0, 80, {250}}, {0, 125, full},
        {0, 150, full}}},
      {"bar of links over a narrower heading",
       {{0, 0, {40, 70}}, {200, 1, {90}}, {350, 0, {40}}, {0, 65, {250}}, {0, 110, full}, {0, 135, full}}},
      {"indented code block between paragraphs",
       {{0, 0, full}, {0, 25, {200}}, {40, 60, {40, 100}}, {80, 85, {60, 30, 90}}, {80, 110, {120}},
        {40, 135, {50}}, {0, 170, full}}},
      {"bullets before the items of a list",
       {{0, 0, full}, {30, 35, {10}}, {60, 35, {90, 70, 80}}, {30, 60, {10}}, {60, 60, {120, 60}},
        {60, 85, {80, 90, 70}}, {0, 120, full}}},
      {"page header of three parts close over a short heading and indented text",
       {{0, 0, {60}}, {300, 0, {60, 80}}, {640, 0, {60}}, {0, 45, {60}}, {80, 70, {80, 60, 90, 70, 80, 60}},
        {80, 95, {80, 60}}}},
      {"page header of three parts over a heading and text",
       {{0, 0, {60}}, {300, 0, {60, 80}}, {640, 0, {60}}, {0, 80, {70}}, {40, 105, {80, 60, 90, 70, 80, 60, 90}},
        {40, 130, {80, 60}}}},
  };
  for (const Case& c : cases) {
    std::vector<Word> words;
    for (const Row& r : c.rows)
      for (const Word& w : text_line(r.left, r.top, r.widths)) words.push_back(w);
    const auto expected = word_order(words);
    std::reverse(words.begin(), words.end());
    EXPECT_EQ(word_order(find_text_lines(words)), expected) << c.name;
  }
}

TEST(FindTextLines, TwoColumnsUnderATitleReadColumnByColumn) {
  // A title over two columns whose lines lie a pixel higher on the right; the left column has a
  // short line closing its first paragraph, and in the second case two more lines below the
  // right column's end.
  for (int left_lines : {5, 7}) {
    std::vector<Word> words = text_line(0, 0, {200, 150});
    const float tops[] = {40, 65, 90, 130, 155, 180, 205};
    for (float x : {0.0f, 450.0f})
      for (int i = 0; i < (x == 0 ? left_lines : 5); ++i) {
        const bool short_line = x == 0 && i == 2;
        const std::vector<float> widths = short_line ? std::vector<float>{60} : std::vector<float>{90, 80, 100, 70};
        for (const Word& w : text_line(x, tops[i] - (x > 0 ? 1 : 0), widths)) words.push_back(w);
      }
    const auto expected = word_order(words);
    std::reverse(words.begin(), words.end());
    EXPECT_EQ(word_order(find_text_lines(words)), expected) << left_lines << " lines on the left";
  }
}

}  // namespace
}  // namespace zeln::layout_analysis
