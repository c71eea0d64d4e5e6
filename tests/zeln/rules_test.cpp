#include <gtest/gtest.h>

#include "zeln/rules.hpp"

namespace zeln::rules {
namespace {

using layout_analysis::Word;

// An upright word rectangle by its left, top, width and height.
Word word(float left, float top, float w, float h) { return Word{{left + w / 2, top + h / 2}, {0, -1}, w, h}; }

// A 300 × 100 page of `paper` with `ink` painted over the rectangles [x0, x1) × [y0, y1).
struct Stroke {
  int x0, y0, x1, y1;
};
FloatTensor page(std::vector<Stroke> strokes, float paper = 0.5f, float ink = -0.5f) {
  FloatTensor t({1, 100, 300}, paper);
  for (const Stroke& s : strokes)
    for (int y = s.y0; y < s.y1; ++y)
      for (int x = s.x0; x < s.x1; ++x) t.data()[y * 300 + x] = ink;
  return t;
}

std::vector<Stroke> dashes(int x0, int x1, int y0, int y1, int on, int off) {
  std::vector<Stroke> out;
  for (int x = x0; x < x1; x += on + off) out.push_back({x, y0, std::min(x + on, x1), y1});
  return out;
}

TEST(Rules, TextThatReadsAsARule) {
  for (const char* t : {"____", "-- --", "------------=", "~~", "=="}) EXPECT_TRUE(reads_as_rule(t)) << t;
  for (const char* t : {"", "-", " _ ", "a--", "--.", "__init__"}) EXPECT_FALSE(reads_as_rule(t)) << t;
}

TEST(Rules, OnlyAThinStrokeInAThinBoxShowsARule) {
  // The word boxes lie at x 20-220; text words on the page are 30 high.
  struct Case {
    const char* name;
    FloatTensor page;
    Word box;
    bool rule;
  } cases[] = {
      {"solid line", page({{24, 44, 216, 47}}), word(20, 40, 200, 10), true},
      {"dashed underline", page(dashes(24, 216, 44, 46, 5, 5)), word(20, 40, 200, 10), true},
      {"light line on a dark page", page({{24, 44, 216, 47}}, -0.5f, 0.4f), word(20, 40, 200, 10), true},
      {"two strokes, as in =", page({{24, 42, 216, 44}, {24, 47, 216, 49}}), word(20, 40, 200, 10), false},
      {"a box as high as text", page({{24, 52, 216, 55}}), word(20, 40, 200, 28), false},
      {"no ink", page({}), word(20, 40, 200, 10), false},
      {"a short mark", page({{24, 44, 30, 47}}), word(20, 40, 200, 10), false},
      {"ink over the whole box", page({{20, 40, 220, 50}}), word(20, 40, 200, 10), false},
  };
  for (const Case& c : cases) EXPECT_EQ(shows_rule(c.page, c.box, 30.0f), c.rule) << c.name;
}

TEST(Rules, DropsLinesOfRulesAndKeepsText) {
  // Three lines of text words 30 high and two lines read as rules: an underline in a thin box,
  // and dashes typed as text in a box as high as the text.
  const FloatTensor p = page({{24, 44, 216, 47}, {24, 80, 216, 83}});
  const std::vector<layout_analysis::Line> lines = {
      {word(20, 0, 60, 30)}, {word(20, 40, 200, 10)}, {word(100, 0, 60, 30)},
      {word(20, 67, 200, 30)}, {word(200, 0, 60, 30)}};
  auto text = [](const char* s) {
    text_items::TextLine l;
    for (const char* c = s; *c; ++c) l.chars.push_back({static_cast<char32_t>(*c), {}});
    return std::optional<text_items::TextLine>(l);
  };
  std::vector<std::optional<text_items::TextLine>> texts = {text("Read"), text("______"), text("the"),
                                                            text("-----"), std::nullopt};
  drop_rules(p, lines, texts);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_TRUE(texts[0] && texts[2] && texts[3]);
  EXPECT_FALSE(texts[1]);
  EXPECT_FALSE(texts[4]);
  EXPECT_EQ(texts[3]->text(), "-----");
}

}  // namespace
}  // namespace zeln::rules
