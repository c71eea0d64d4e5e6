#include <gtest/gtest.h>

#include <algorithm>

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

// A recognised line of the given text.
std::optional<text_items::TextLine> text(const char* s) {
  text_items::TextLine l;
  for (const char* c = s; *c; ++c) l.chars.push_back({static_cast<char32_t>(*c), {}});
  return l;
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

TEST(Rules, TextThatReadsAsNoWord) {
  for (const char* t : {"", " ", "|", "J", "/ -", "_________", "a | b", "I"}) EXPECT_TRUE(reads_as_no_word(t)) << t;
  for (const char* t : {"Tel.", "I am", "4PL", "a1"}) EXPECT_FALSE(reads_as_no_word(t)) << t;
}

TEST(Rules, BareGroundAndEdgesOfASheetShowNoWriting) {
  // Paper at 0.4; a desk at -0.2 fills x < 150 (a sheet's left edge) or y >= 60 (its foot).
  const float paper = 0.4f, desk = -0.2f;
  FloatTensor speckled({1, 100, 300}, desk);
  for (int i = 0; i < 300 * 100; i += 7) speckled.data()[i] += 0.02f;  // JPEG blocks on a bare desk
  FloatTensor shadow({1, 100, 300}, paper);  // a soft shadow darkening the paper by 0.2 over x 90-150
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x)
      shadow.data()[y * 300 + x] = paper - 0.2f * std::clamp(static_cast<float>(x - 90) / 60.0f, 0.0f, 1.0f);
  for (int y = 40; y < 70; ++y)
    for (int x = 118; x < 122; ++x) shadow.data()[y * 300 + x] = -0.3f;
  struct Case {
    const char* name;
    FloatTensor page;
    Word box;
    bool none;
  } cases[] = {
      {"across a left edge", page({{0, 0, 150, 100}}, paper, desk), word(120, 10, 60, 80), true},
      {"across the foot of the sheet", page({{0, 60, 300, 100}}, paper, desk), word(40, 50, 200, 20), true},
      {"on the bare desk", std::move(speckled), word(40, 20, 200, 40), true},
      {"on bare paper", page({}, paper), word(40, 20, 200, 40), true},
      {"a tall stroke on paper", page({{100, 20, 108, 80}}, paper, -0.4f), word(90, 10, 30, 80), false},
      {"a word of strokes", page(dashes(24, 216, 44, 70, 4, 6), paper, -0.4f), word(20, 40, 200, 34), false},
      {"a letter under a shadow's edge", std::move(shadow), word(90, 35, 60, 40), false},
  };
  for (const Case& c : cases) EXPECT_EQ(shows_no_writing(c.page, c.box), c.none) << c.name;
}

TEST(Rules, DropsMarksAtASheetsEdgeAndBlankLines) {
  // A photographed sheet: paper right of x 150, the desk left of it; a word "Tel." and a lone
  // "I" written on the paper.
  FloatTensor p = page({{0, 0, 150, 100}}, 0.4f, -0.2f);
  for (int y = 20; y < 50; ++y)
    for (int x = 200; x < 204; ++x) p.data()[y * 300 + x] = -0.4f;
  const std::vector<layout_analysis::Line> lines = {
      {word(130, 0, 40, 100)}, {word(130, 0, 40, 60)}, {word(190, 15, 25, 40)},
      {word(190, 15, 25, 40)}, {word(10, 10, 100, 30)}};
  std::vector<std::optional<text_items::TextLine>> texts = {text("|"), text("Tel."), text("I"), text(" "),
                                                            text("J")};
  drop_rules(p, lines, texts);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_FALSE(texts[0]) << "a mark across the edge";
  ASSERT_TRUE(texts[1]) << "a word across the edge";
  EXPECT_EQ(texts[1]->text(), "Tel.");
  ASSERT_TRUE(texts[2]) << "a letter on the paper";
  EXPECT_EQ(texts[2]->text(), "I");
  EXPECT_FALSE(texts[3]) << "nothing but a blank";
  EXPECT_FALSE(texts[4]) << "a letter read from the bare desk";
}

TEST(Rules, DropsLinesOfRulesAndKeepsText) {
  // Three lines of text words 30 high and two lines read as rules: an underline in a thin box,
  // and dashes typed as text in a box as high as the text.
  const FloatTensor p = page({{24, 44, 216, 47}, {24, 80, 216, 83}});
  const std::vector<layout_analysis::Line> lines = {
      {word(20, 0, 60, 30)}, {word(20, 40, 200, 10)}, {word(100, 0, 60, 30)},
      {word(20, 67, 200, 30)}, {word(200, 0, 60, 30)}};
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
