/*
 * Checks how raw image data becomes a float tensor and how such tensors are padded, resized and
 * cropped. A byte or float buffer with its dimensions becomes an ImageSource, which prepare_image
 * turns into a one-channel tensor of shape {1, height, width}, with black at −0.5 and white at
 * about 0.5. The tensor operations run on tiny inputs whose results can be worked out by hand. Bad
 * input comes back as an error value, not an exception.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "zeln/preprocess.hpp"
#include "zeln/tensor.hpp"

namespace zeln {
namespace {

using preprocess::ImageSource;

// The channel count is derived as length / (width × height): 18 / 6 = 3 is accepted, 12 / 6 = 2 is
// not, and 13 leaves a remainder. A zero dimension must end in the channel error, not in a
// division by zero.
TEST(FromBytes, AcceptsOneThreeOrFourChannelsOfAThreeByTwoImage) {
  struct Case {
    size_t len;
    uint32_t width, height;
    const char* error;  // nullptr: accepted
    size_t channels;
  } cases[] = {
      {6, 3, 2, nullptr, 1},
      {18, 3, 2, nullptr, 3},
      {24, 3, 2, nullptr, 4},
      {13, 3, 2, "data length is not a multiple of `width * height`", 0},
      {12, 3, 2, "channel count is not 1, 3 or 4", 0},
      {0, 0, 2, "channel count is not 1, 3 or 4", 0},
      {6, 0, 2, "channel count is not 1, 3 or 4", 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.len, 7);
    auto src = ImageSource::from_bytes(data, c.width, c.height);
    if (c.error) {
      ASSERT_FALSE(src.has_value()) << c.len;
      EXPECT_EQ(src.error().message, c.error);
    } else {
      ASSERT_TRUE(src.has_value()) << c.len;
      EXPECT_EQ(src->shape(), (std::array<size_t, 3>{2, 3, c.channels}));
      // Bytes are interleaved: one step in x skips a whole pixel, one step in y a row of three
      // pixels.
      EXPECT_EQ(src->strides(), (std::array<size_t, 3>{3 * c.channels, c.channels, 1}));
    }
  }
}

TEST(PrepareImage, BlackWhiteGreyAndAlphaIgnored) {
  const std::vector<uint8_t> rgb = {0, 0, 0, 255, 255, 255, 10, 200, 30};
  const std::vector<uint8_t> rgba = {0, 0, 0, 9, 255, 255, 255, 0, 10, 200, 30, 128};
  auto a = preprocess::prepare_image(*ImageSource::from_bytes(rgb, 3, 1));
  auto b = preprocess::prepare_image(*ImageSource::from_bytes(rgba, 3, 1));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->shape(), (Shape{1, 1, 3}));
  EXPECT_THAT(a->values(), ::testing::ElementsAreArray(b->values()));
  EXPECT_EQ(a->data()[0], -0.5f);
  // The weights are added one at a time in float, starting from −0.5, because the comparison is
  // exact and another order of additions could round differently.
  float white = -0.5f;
  white += 1.0f * 0.299f;
  white += 1.0f * 0.587f;
  white += 1.0f * 0.114f;
  EXPECT_EQ(a->data()[1], white);
  EXPECT_NEAR(a->data()[1], 0.5f, 1e-6);

  const std::vector<uint8_t> grey = {0, 255};
  auto g = preprocess::prepare_image(*ImageSource::from_bytes(grey, 2, 1));
  EXPECT_THAT(g->values(), ::testing::ElementsAreArray((std::vector<float>{-0.5f, 0.5f})));
}

TEST(PrepareImage, ReadsFloatChwViewsAndRejectsOtherChannelCounts) {
  // With strides {2, 2, 1}, pixel 0 reads elements 0, 2 and 4, all black, and pixel 1 reads 1, 3
  // and 5, all white.
  const std::vector<float> planes = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};  // 3 channels of 1 × 2
  ImageSource chw(std::span<const float>(planes), {3, 1, 2}, {2, 2, 1}, preprocess::DimOrder::CHW);
  auto out = preprocess::prepare_image(chw);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data()[0], -0.5f);
  EXPECT_NEAR(out->data()[1], 0.5f, 1e-6);

  ImageSource two(std::span<const float>(planes), {2, 1, 2}, {2, 2, 1}, preprocess::DimOrder::CHW);
  EXPECT_EQ(preprocess::prepare_image(two).error(), "expected greyscale, RGB or RGBA input image");
}

TEST(Tensor, PadResizeAndCrop) {
  FloatTensor t({1, 2}, std::vector<float>{0.0f, 1.0f});
  // One row is added below and two columns on the right, so {1, 2} grows to {2, 4}.
  auto padded = pad_bottom_right(t, 1, 2, -0.5f);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->shape(), (Shape{2, 4}));
  EXPECT_THAT(padded->values(), ::testing::ElementsAreArray((std::vector<float>{0, 1, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f})));

  // Output x samples the source at (x + 0.5) × 2 / 4 − 0.5, which gives −0.25, 0.25, 0.75 and
  // 1.25; the outer two clamp to 0 and 1.
  auto up = resize_bilinear(t, 1, 4);  // half-pixel mapping clamps at the borders
  EXPECT_THAT(up->values(), ::testing::ElementsAreArray((std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f})));
  FloatTensor four({1, 4}, std::vector<float>{0, 1, 2, 3});
  // Halving samples at 0.5 and 2.5, midway between neighbours.
  EXPECT_THAT(resize_bilinear(four, 1, 2)->values(), ::testing::ElementsAre(0.5f, 2.5f));
  EXPECT_TRUE(std::ranges::equal(resize_bilinear(four, 1, 4)->values(), four.values()));

  auto crop = crop_top_left(*padded, 1, 3);
  EXPECT_THAT(crop->values(), ::testing::ElementsAreArray((std::vector<float>{0, 1, -0.5f})));
  // A crop may not exceed its source: three rows are asked of two. Resizing a tensor with no rows
  // fails too, as there is nothing to sample.
  EXPECT_FALSE(crop_top_left(*padded, 3, 1).has_value());
  EXPECT_FALSE(resize_bilinear(FloatTensor({0, 3}, 0.0f), 2, 2).has_value());
}

}  // namespace
}  // namespace zeln
