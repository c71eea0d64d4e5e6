// A page's skew from its words, and lines grouped on the page turned level.
#include "zeln/skew.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zeln::skew {
namespace {

using layout_analysis::Line;
using layout_analysis::Word;

constexpr double kDeg = M_PI / 180;

// `lines` lines of 12 words (100 × 20, 120 apart), 30 px apart, all tilted by `degrees` about
// (100, 100); words listed line by line, left to right.
std::vector<Word> tilted_page(double degrees, int lines) {
  const auto a = static_cast<float>(degrees * kDeg);
  const imaging::PointF along{std::cos(a), std::sin(a)}, down{-std::sin(a), std::cos(a)};
  std::vector<Word> words;
  for (int l = 0; l < lines; ++l)
    for (int k = 0; k < 12; ++k)
      words.push_back(Word{{100 + 120.0f * k * along.x + 30.0f * l * down.x, 100 + 120.0f * k * along.y + 30.0f * l * down.y},
                           {std::sin(a), -std::cos(a)},
                           100,
                           20});
  return words;
}

TEST(PageSkew, MedianDirectionOfTheLongWords) {
  for (double degrees : {0.0, 0.7, -1.5, 2.0, -3.0}) {
    std::vector<Word> words = tilted_page(degrees, 3);
    // Short words (commas, numbers) whose boxes turn every which way do not move it.
    for (int k = 0; k < 20; ++k) {
      const auto a = static_cast<float>((k % 2 ? 8 : -8) * kDeg);
      words.push_back(Word{{50.0f + 10 * k, 400}, {std::sin(a), -std::cos(a)}, 12, 14});
    }
    EXPECT_NEAR(page_skew(words) / kDeg, degrees, 1e-3) << degrees;
  }
  EXPECT_EQ(page_skew({}), 0.0f);
  // Only short words: all of them count.
  EXPECT_NEAR(page_skew({Word{{10, 10}, {std::sin(0.02f), -std::cos(0.02f)}, 15, 12}}), 0.02, 1e-6);
}

TEST(LevelLines, ASkewedPageIsGroupedLevelAndKeepsItsWords) {
  // At 2 degrees a line of 12 words falls by 46 px, further than the lines are apart.
  for (double degrees : {2.0, -2.0}) {
    const std::vector<Word> words = tilted_page(degrees, 4);
    const std::vector<Line> lines = find_level_text_lines(words);
    ASSERT_EQ(lines.size(), 4u) << degrees;
    for (size_t l = 0; l < lines.size(); ++l) {
      ASSERT_EQ(lines[l].size(), 12u) << degrees << " line " << l;
      for (size_t k = 0; k < 12; ++k) {
        const Word& got = lines[l][k];
        const Word& want = words[l * 12 + k];
        EXPECT_NEAR(got.centre.x, want.centre.x, 1e-2);
        EXPECT_NEAR(got.centre.y, want.centre.y, 1e-2);
        EXPECT_NEAR(got.up.x, want.up.x, 1e-5);
      }
    }
  }
}

}  // namespace
}  // namespace zeln::skew
