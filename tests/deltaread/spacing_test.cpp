// Word gaps of line crops and the spaces put back where the recogniser passed over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "deltaread/spacing.hpp"

using namespace deltaread;

namespace {

struct Span {
  uint32_t begin, end;  // ink columns [begin, end)
};

// A 48-row RGB crop with ink in rows 10..38 (29 rows) over the given column spans.
imaging::Image strip(uint32_t width, const std::vector<Span>& ink, bool dark_on_light = true) {
  const uint8_t ground = dark_on_light ? 245 : 30, mark = dark_on_light ? 20 : 230;
  imaging::Image img(width, 48, 3, ground);
  for (const Span& s : ink)
    for (uint32_t y = 10; y <= 38; ++y)
      for (uint32_t x = s.begin; x < s.end; ++x)
        for (uint32_t c = 0; c < 3; ++c) img.at(x, y)[c] = mark;
  return img;
}

dictionary::RecDictionary keys(std::string_view text) { return *dictionary::RecDictionary::from_text(text, "keys.txt"); }

}  // namespace

TEST(WordGaps, InkGapsAndHeight) {
  const auto ink = spacing::line_ink(strip(100, {{5, 20}, {23, 40}, {60, 70}}));
  EXPECT_EQ(ink.height, 29u);
  EXPECT_EQ(ink.gaps, (std::vector<spacing::InkGap>{{20, 23}, {40, 60}}));
  const auto light = spacing::line_ink(strip(100, {{5, 20}, {23, 40}, {60, 70}}, false));
  EXPECT_EQ(light.gaps, ink.gaps);
  EXPECT_EQ(light.height, 29u);
  const auto flat = spacing::line_ink(imaging::Image(50, 48, 3, 200));
  EXPECT_TRUE(flat.gaps.empty());
  EXPECT_EQ(flat.height, 0u);
}

TEST(WordGaps, SpaceClass) {
  const auto plain = keys("a\nb\n");  // blank, a, b; the model's space is class 3
  const auto sc = spacing::space_class(plain, std::string("[UNK]"), 4);
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->index, 3u);
  EXPECT_EQ(sc->token, "[UNK]");
  EXPECT_FALSE(spacing::space_class(plain, std::string("[UNK]"), 3));
  EXPECT_FALSE(spacing::space_class(plain, std::nullopt, 4));
  const auto spaced = keys("a\n \nb\n");
  const auto own = spacing::space_class(spaced, std::nullopt, 4);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->index, 2u);
  EXPECT_EQ(own->token, " ");
}
TEST(WordGaps, SpacesAtTheEndsDropped) {
  const auto dict = keys("a\nb\n");  // blank, a, b; class 3 is the model's space
  const spacing::SpaceClass space{3, "[UNK]"};
  // Class k at step t has probability (k + t) / 10.
  const auto probability = [](size_t t, size_t k) { return static_cast<float>(k + t) / 10.0f; };
  struct Case {
    const char* what;
    std::vector<size_t> classes;  // one per step, from step 0
    std::string text;
    size_t unknown;
    float confidence;
  } cases[] = {
      {"inside only", {1, 3, 2}, "a[UNK]b", 1, 0.5f},  // the decoder's own confidence kept
      {"after the last word", {1, 3, 2, 3}, "a[UNK]b", 1, (0.1f + 0.4f + 0.4f) / 3},
      {"at both ends", {3, 3, 1, 2, 3}, "ab", 0, (0.3f + 0.5f) / 2},
      {"nothing else", {3, 3}, "", 0, 1.0f},
  };
  for (const auto& c : cases) {
    ctc::DecodedSequence seq;
    for (size_t t = 0; t < c.classes.size(); ++t) {
      seq.indices.push_back(c.classes[t]);
      seq.steps.push_back(t);
      seq.text += c.classes[t] < dict.size() ? dict.token(c.classes[t]) : "[UNK]";
      seq.unknown_count += c.classes[t] >= dict.size();
    }
    seq.confidence = 0.5f;
    spacing::trim_spaces(seq, space, dict, std::string("[UNK]"), probability);
    EXPECT_EQ(seq.text, c.text) << c.what;
    EXPECT_EQ(seq.unknown_count, c.unknown) << c.what;
    EXPECT_EQ(seq.indices.size(), seq.steps.size()) << c.what;
    EXPECT_FLOAT_EQ(seq.confidence, c.confidence) << c.what;
  }
  // A dictionary's own space is no unknown.
  const auto spaced = keys("a\n \n");
  ctc::DecodedSequence own{"a ", {1, 2}, {0, 1}, 0, 0.5f};
  spacing::trim_spaces(own, {2, " "}, spaced, std::nullopt, probability);
  EXPECT_EQ(own.text, "a");
  EXPECT_EQ(own.unknown_count, 0u);
  EXPECT_EQ(own.steps, (std::vector<size_t>{0}));
}

TEST(WordGaps, SpacesBesideASlashDroppedWhereTheInkShowsALetterGap) {
  const auto dict = keys("a\n/\n");  // blank, a, "/"; class 3 is the model's space
  const spacing::SpaceClass space{3, "[UNK]"};
  const std::optional<std::string> unk = std::string("[UNK]");
  // Steps of 8 columns; the model's spaces lie in gaps 14, 14, 6 and 14 columns wide, so a gap
  // under 0.7 × 14 columns is a letter gap.
  const imaging::Image crop = strip(110, {{0, 12}, {26, 38}, {52, 64}, {70, 78}, {92, 104}});
  const auto probability = [&](size_t, size_t k) { return k == space.index ? 0.3f : 0.5f; };
  struct Case {
    size_t fifth;  // the class of the fifth character
    std::string text;
    float confidence;
  } cases[] = {
      {2, "a[UNK]a[UNK]a/[UNK]a", (5 * 0.5f + 3 * 0.3f) / 8},  // the space after the slash is a word gap
      {1, "a[UNK]a[UNK]a[UNK]a[UNK]a", 0.75f},                  // no slash: the model is left to judge
  };
  for (const auto& c : cases) {
    ctc::DecodedSequence seq;
    const std::pair<size_t, size_t> entries[] = {{1, 0}, {3, 2}, {1, 4}, {3, 5}, {1, 7}, {3, 8}, {c.fifth, 9}, {3, 10}, {1, 12}};
    for (const auto& [k, t] : entries) {
      seq.indices.push_back(k);
      seq.steps.push_back(t);
      seq.text += k < dict.size() ? dict.token(k) : *unk;
      seq.unknown_count += k == space.index;
    }
    seq.confidence = 0.75f;
    spacing::drop_slash_spaces(seq, spacing::line_ink(crop), 8.0, space, dict, unk, probability);
    EXPECT_EQ(seq.text, c.text);
    EXPECT_EQ(seq.unknown_count, size_t(std::count(seq.indices.begin(), seq.indices.end(), space.index))) << c.text;
    EXPECT_EQ(seq.indices.size(), seq.steps.size()) << c.text;
    EXPECT_FLOAT_EQ(seq.confidence, c.confidence) << c.text;
  }
}

TEST(WordGaps, ListBulletDropped) {
  const auto dict = keys("a\n\xC2\xB7\n.\n-\n");  // blank, a, a middle dot, ".", "-"; class 5 is the space
  const spacing::SpaceClass space{5, "[UNK]"};
  const std::optional<std::string> unk = std::string("[UNK]");
  const auto probability = [](size_t t, size_t k) { return static_cast<float>(k + t) / 10.0f; };
  // The ink is 29 rows high: a gap of 7.25 columns parts the bullet from the word.
  struct Case {
    const char* what;
    std::vector<Span> ink;
    std::vector<std::pair<size_t, size_t>> entries;  // class and step
    std::string text;
    float confidence;
  } cases[] = {
      {"a bullet the model parted", {{0, 6}, {30, 42}}, {{2, 0}, {5, 2}, {1, 4}}, "[UNK]a", (0.7f + 0.5f) / 2},
      {"a bullet the ink parts", {{0, 6}, {30, 42}}, {{2, 0}, {1, 4}}, "a", 0.5f},
      {"a full stop as a bullet", {{0, 4}, {30, 42}}, {{3, 0}, {1, 4}}, "a", 0.5f},
      {"a full stop that starts the word", {{0, 4}, {8, 20}}, {{3, 0}, {1, 1}}, ".a", 0.75f},
      {"a dash", {{0, 6}, {30, 42}}, {{4, 0}, {5, 2}, {1, 4}}, "-[UNK]a", 0.75f},
  };
  for (const auto& c : cases) {
    ctc::DecodedSequence seq;
    for (const auto& [k, t] : c.entries) {
      seq.indices.push_back(k);
      seq.steps.push_back(t);
      seq.text += k < dict.size() ? dict.token(k) : *unk;
      seq.unknown_count += k >= dict.size();
    }
    seq.confidence = 0.75f;
    const imaging::Image crop = strip(c.ink.back().end + 6, c.ink);
    spacing::drop_list_mark(seq, spacing::line_ink(crop), 8.0, space, dict, unk, probability);
    EXPECT_EQ(seq.text, c.text) << c.what;
    EXPECT_EQ(seq.unknown_count, size_t(std::count(seq.indices.begin(), seq.indices.end(), space.index))) << c.what;
    EXPECT_FLOAT_EQ(seq.confidence, c.confidence) << c.what;
  }
}

TEST(WordGaps, SpacesPutBack) {
  // blank, a, b, ".", "1", a full-width "("; class 6 is the model's space, written as the
  // unknown token.
  const auto dict = keys("a\nb\n.\n1\n\xEF\xBC\x88\n");
  const spacing::SpaceClass space{6, "[UNK]"};
  const std::optional<std::string> unk = std::string("[UNK]");
  // A step covers 8 columns (step t is centred on column 8t + 4). The ink is 29 rows high, so
  // a gap of a quarter of that is 7.25 columns.
  struct Case {
    const char* what;
    std::vector<Span> ink;
    std::vector<std::pair<size_t, size_t>> chars;  // class and step of each decoded character
    float likely;                                  // the space's probability at every step
    std::string text;
    bool dark_on_light = true;
  } cases[] = {
      {"word gap", {{0, 12}, {22, 34}}, {{1, 0}, {2, 3}}, 0.3f, "a[UNK]b"},
      {"light text on dark ground", {{0, 12}, {22, 34}}, {{1, 0}, {2, 3}}, 0.3f, "a[UNK]b", false},
      {"the model saw no space there", {{0, 12}, {22, 34}}, {{1, 0}, {2, 3}}, 0.01f, "ab"},
      {"letter gap", {{0, 12}, {16, 28}}, {{1, 0}, {2, 2}}, 0.3f, "ab"},
      {"before a full stop", {{0, 12}, {22, 26}}, {{1, 0}, {3, 2}}, 0.3f, "a."},
      {"after a full stop, before a digit", {{0, 4}, {14, 24}}, {{3, 0}, {4, 2}}, 0.3f, ".1"},
      {"after a full stop, before a letter", {{0, 10}, {14, 18}, {28, 38}}, {{1, 0}, {3, 2}, {1, 4}}, 0.3f, "a.[UNK]a"},
      {"after a full stop that opens the line", {{0, 4}, {14, 24}}, {{3, 0}, {1, 2}}, 0.3f, ".a"},
      {"beside a sign that opens no word", {{0, 12}, {22, 34}}, {{1, 0}, {5, 3}}, 0.3f, "a\xEF\xBC\x88"},
      {"several", {{0, 12}, {22, 34}, {37, 49}, {58, 70}}, {{1, 0}, {2, 3}, {1, 5}, {2, 8}}, 0.3f, "a[UNK]ba[UNK]b"},
      // The model read a space on a 15-column gap: 0.7 of that is 10.5 columns.
      {"narrower than the line's own spaces", {{0, 12}, {27, 39}, {42, 54}, {63, 75}},
       {{1, 0}, {6, 2}, {2, 4}, {1, 5}, {2, 8}}, 0.3f, "a[UNK]bab"},
      {"as wide as the line's own spaces", {{0, 12}, {27, 39}, {42, 54}, {66, 78}},
       {{1, 0}, {6, 2}, {2, 4}, {1, 5}, {2, 8}}, 0.3f, "a[UNK]ba[UNK]b"},
  };
  for (const auto& c : cases) {
    ctc::DecodedSequence seq;
    for (const auto& [index, step] : c.chars) {
      seq.indices.push_back(index);
      seq.steps.push_back(step);
      seq.text += index < dict.size() ? dict.token(index) : *unk;
      seq.unknown_count += index >= dict.size();
    }
    seq.confidence = 0.75f;
    const imaging::Image crop = strip(c.ink.back().end + 6, c.ink, c.dark_on_light);
    const size_t steps = crop.width / 8;
    std::vector<size_t> asked;
    spacing::restore_spaces(
        seq, spacing::line_ink(crop), steps, [&](size_t t) { return asked.push_back(t), c.likely; }, 8.0, space, dict,
        unk);
    for (size_t t : asked) EXPECT_LT(t, steps) << c.what;
    EXPECT_EQ(seq.text, c.text) << c.what;
    EXPECT_EQ(seq.indices.size(), seq.steps.size()) << c.what;
    EXPECT_EQ(seq.unknown_count, size_t(std::count(seq.indices.begin(), seq.indices.end(), space.index))) << c.what;
    EXPECT_EQ(seq.confidence, 0.75f) << c.what;
  }
}
