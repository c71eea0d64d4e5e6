/*
 * Checks text detection in two parts: running a pixel model on a page, and turning its
 * probabilities into word rectangles. Small callables serve as the model, and the identity ones
 * return the tensor they were given, so differences between page and result come from the padding,
 * scaling and cropping around the model. The rectangle tests need no model and draw blobs straight
 * into a probability map.
 */
#include "zeln/detection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace zeln::detection {
namespace {

// Describes a model input as batch, channel, height and width. A missing side gets a name in place
// of a number, as an input of variable size has.
std::vector<nn::Dim> dims(std::optional<int64_t> h, std::optional<int64_t> w) {
  return {{1, ""}, {1, ""}, {h, h ? "" : "height"}, {w, w ? "" : "width"}};
}

// Identity model that records the shape it was given.
struct Echo {
  std::vector<Shape> seen;
  // The returned callable keeps a pointer to this object, so the Echo must outlive it and stay
  // where it is.
  PixelRunner runner() {
    return [this](const FloatTensor& x) -> std::expected<FloatTensor, std::string> {
      seen.push_back(x.shape());
      return x;
    };
  }
};

// A page has a channel but no batch dimension; the model is expected to receive it as {1, 1,
// height, width}.
FloatTensor page(int64_t h, int64_t w, float v) { return FloatTensor({1, h, w}, v); }

TEST(DetectPixels, PaddingAndResizePaths) {
  struct Case {
    const char* name;
    int64_t h, w, model_h, model_w;
  } cases[] = {
      {"exact size", 8, 8, 8, 8},
      {"smaller both ways: pad only", 3, 4, 8, 8},
      {"shorter and wider: pad then resize", 4, 16, 8, 8},
      {"larger both ways: resize only", 16, 12, 8, 8},
  };
  for (const Case& c : cases) {
    Echo echo;
    FloatTensor img = page(c.h, c.w, 0.25f);
    img.data()[0] = 0.5f;  // a marked corner stays put when no resize happens
    auto prob = detect_pixels(img, dims(c.model_h, c.model_w), echo.runner());
    ASSERT_TRUE(prob) << c.name << ": " << prob.error();
    ASSERT_EQ(echo.seen.size(), 1u);
    EXPECT_EQ(echo.seen[0], (Shape{1, 1, c.model_h, c.model_w})) << c.name;
    EXPECT_EQ(prob->shape(), (Shape{c.h, c.w})) << c.name;
    // When the page fits inside the model's input, the padding is cut off again and the values
    // must return exactly.
    if (c.h <= c.model_h && c.w <= c.model_w) {
      EXPECT_THAT(prob->values(), ::testing::ElementsAreArray(img.values())) << c.name;  // pixel-aligned with the page
    } else {
      // Scaling blends values, so they have no exact expectation. The page holds nothing below
      // 0.25, so a lower result would mean that padding of -0.5 had leaked in.
      for (size_t i = 1; i < prob->values().size(); ++i) ASSERT_GE(prob->data()[i], 0.25f - 1e-6) << c.name;
    }
  }
}

TEST(DetectPixels, PadsWithMinusHalfAtBottomAndRight) {
  std::vector<float> seen;
  PixelRunner run = [&](const FloatTensor& x) -> std::expected<FloatTensor, std::string> {
    seen.assign(x.values().begin(), x.values().end());
    return x;
  };
  ASSERT_TRUE(detect_pixels(page(1, 2, 0.5f), dims(2, 3), run));
  // Row by row: the two page pixels and one pad on the right, then a whole row of padding.
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f}));
}

TEST(DetectPixels, ModelDimsAndOutputChecks) {
  Echo echo;
  // Detection needs a fixed height and width and exactly four dimensions; the third entry has just
  // three.
  for (const auto& d :
       {dims(std::nullopt, 8), dims(8, std::nullopt), std::vector<nn::Dim>{{8, ""}, {8, ""}, {8, ""}}}) {
    auto r = detect_pixels(page(8, 8, 0), d, echo.runner());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "failed to get model dims");
  }
  // The refusal comes before the model is run.
  EXPECT_TRUE(echo.seen.empty());

  auto returning = [](FloatTensor t) -> PixelRunner {
    return [t](const FloatTensor&) -> std::expected<FloatTensor, std::string> { return t; };
  };
  EXPECT_EQ(detect_pixels(page(8, 8, 0), dims(8, 8), returning(FloatTensor({8, 8}, 0.0f))).error(),
            "expected detection output to have 4 dims but it has 2");
  // Four dimensions are not enough: this output has the wrong height and the next one has two
  // channels.
  EXPECT_FALSE(detect_pixels(page(8, 8, 0), dims(8, 8), returning(FloatTensor({1, 1, 4, 8}, 0.0f))));
  EXPECT_FALSE(detect_pixels(page(8, 8, 0), dims(8, 8), returning(FloatTensor({1, 2, 8, 8}, 0.0f))));
  PixelRunner failing = [](const FloatTensor&) -> std::expected<FloatTensor, std::string> {
    return std::unexpected(std::string("boom"));
  };
  EXPECT_EQ(detect_pixels(page(8, 8, 0), dims(8, 8), failing).error(), "boom");
}

// The mask made without the page-sized map is the page-sized map above the threshold, pixel for
// pixel, on pages the model's grid is scaled up to, padded to, and both; large enough that the
// rows are spread over the cores.
TEST(DetectPixels, MaskIsTheMapAboveTheThreshold) {
  struct Case {
    int64_t h, w, model_h, model_w;
  } cases[] = {{900, 700, 128, 128}, {100, 2000, 256, 256}, {64, 64, 64, 64}};
  for (const Case& c : cases) {
    FloatTensor img = page(c.h, c.w, 0.0f);
    // Multiplying by a large odd number scatters the values repeatably over 0 to 0.999: pixel 1
    // gets 0.761 and pixel 2 gets 0.522.
    for (size_t i = 0; i < img.values().size(); ++i) img.data()[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
    Echo echo;
    auto prob = detect_pixels(img, dims(c.model_h, c.model_w), echo.runner());
    auto mask = detect_mask(img, dims(c.model_h, c.model_w), echo.runner(), 0.5f);
    ASSERT_TRUE(prob && mask);
    ASSERT_EQ(mask->size(), prob->values().size());
    size_t set = 0;
    for (size_t i = 0; i < mask->size(); ++i) {
      ASSERT_EQ((*mask)[i], prob->data()[i] > 0.5f ? 255 : 0) << c.h << "x" << c.w << " at " << i;
      set += (*mask)[i] != 0;
    }
    // An empty or a full mask could match without proving anything, so both kinds of pixel must
    // occur.
    EXPECT_GT(set, 0u);
    EXPECT_LT(set, mask->size());
  }
}

FloatTensor map(int64_t h, int64_t w) { return FloatTensor({h, w}, 0.0f); }
// Both corners are included, so columns 10 to 59 make a width of 50.
void fill(FloatTensor& m, int x0, int y0, int x1, int y1, float v = 1.0f) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) m.data()[static_cast<size_t>(y * m.shape()[1] + x)] = v;
}

TEST(WordsFromProbability, BlobsBecomeGrownRectanglesInScanOrder) {
  FloatTensor m = map(40, 80);
  fill(m, 10, 15, 59, 34);  // 50 × 20 pixels
  fill(m, 65, 2, 74, 9);    // 10 × 8 pixels, met first by the scan
  const auto words = words_from_probability(m, 0.2f, 100.0f);
  ASSERT_EQ(words.size(), 2u);
  // Columns 65 to 74 and rows 2 to 9 have their centre at (69.5, 5.5), and each side grows by 5:
  // 10 × 8 becomes 15 × 13. This blob comes first because its top row is higher.
  EXPECT_EQ(words[0], (WordRect{{69.5f, 5.5f}, {0, -1}, 15, 13}));
  EXPECT_EQ(words[1], (WordRect{{34.5f, 24.5f}, {0, -1}, 55, 25}));
}

TEST(WordsFromProbability, ThresholdIsStrictAndAreaHundredIsKept) {
  struct Case {
    const char* name;
    int w, h;
    float p;
    size_t words;
  } cases[] = {
      {"5 x 5 grows to exactly 100", 5, 5, 1.0f, 1},
      {"4 x 6 grows to 99", 4, 6, 1.0f, 0},
      {"probability 0.2 is not text", 20, 20, 0.2f, 0},
      {"just above 0.2 is text", 20, 20, 0.2000001f, 1},
  };
  for (const Case& c : cases) {
    FloatTensor m = map(30, 30);
    // Growth by 5 makes 5 × 5 into 10 × 10 = 100, which is kept, and 4 × 6 into 9 × 11 = 99, which
    // is dropped.
    fill(m, 3, 3, 3 + c.w - 1, 3 + c.h - 1, c.p);
    EXPECT_EQ(words_from_probability(m, 0.2f, 100.0f).size(), c.words) << c.name;
  }
  EXPECT_TRUE(words_from_probability(map(30, 30), 0.2f, 100.0f).empty());
}

TEST(WordsFromProbability, BlobInsideAHoleGivesNothing) {
  FloatTensor m = map(40, 40);
  fill(m, 2, 2, 37, 37);
  fill(m, 6, 6, 33, 33, 0.0f);
  // At 11 × 11 this blob would grow to 16 × 16 = 256 and pass the area limit, so it is left out
  // for lying in the hole, not for its size.
  fill(m, 15, 15, 25, 25);
  const auto words = words_from_probability(m, 0.2f, 100.0f);
  ASSERT_EQ(words.size(), 1u);
  // The frame spans 36 pixels and grows to 41, so the surviving word is the outer shape.
  EXPECT_EQ(words[0].width, 41);
}

}  // namespace
}  // namespace zeln::detection
