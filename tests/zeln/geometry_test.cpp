#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zeln/geom_util.hpp"
#include "zeln/preprocess.hpp"
#include "zeln/tensor.hpp"

namespace zeln {
namespace {

using namespace geom_util;
using preprocess::ImageSource;

TEST(Conversions, TruncRoundCeilSaturateAndMapNanToZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    int32_t t, r, c;
  } cases[] = {
      {2.7f, 2, 3, 3},
      {-2.7f, -2, -3, -2},
      {2.5f, 2, 3, 3},
      {-2.5f, -2, -3, -2},
      {0.0f, 0, 0, 0},
      {nan, 0, 0, 0},
      {3e9f, INT32_MAX, INT32_MAX, INT32_MAX},
      {-3e9f, INT32_MIN, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trunc_i32(c.v), c.t) << c.v;
    EXPECT_EQ(round_i32(c.v), c.r) << c.v;
    EXPECT_EQ(ceil_i32(c.v), c.c) << c.v;
  }
}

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
  EXPECT_EQ(a->shape, (Shape{1, 1, 3}));
  EXPECT_EQ(a->data, b->data);
  EXPECT_EQ(a->data[0], -0.5f);
  float white = -0.5f;
  white += 1.0f * 0.299f;
  white += 1.0f * 0.587f;
  white += 1.0f * 0.114f;
  EXPECT_EQ(a->data[1], white);
  EXPECT_NEAR(a->data[1], 0.5f, 1e-6);

  const std::vector<uint8_t> grey = {0, 255};
  auto g = preprocess::prepare_image(*ImageSource::from_bytes(grey, 2, 1));
  EXPECT_EQ(g->data, (std::vector<float>{-0.5f, 0.5f}));
}

TEST(PrepareImage, ReadsFloatChwViewsAndRejectsOtherChannelCounts) {
  const std::vector<float> planes = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};  // 3 channels of 1 × 2
  ImageSource chw(std::span<const float>(planes), {3, 1, 2}, {2, 2, 1}, preprocess::DimOrder::CHW);
  auto out = preprocess::prepare_image(chw);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data[0], -0.5f);
  EXPECT_NEAR(out->data[1], 0.5f, 1e-6);

  ImageSource two(std::span<const float>(planes), {2, 1, 2}, {2, 2, 1}, preprocess::DimOrder::CHW);
  EXPECT_EQ(preprocess::prepare_image(two).error(), "expected greyscale, RGB or RGBA input image");
}

TEST(Tensor, PadResizeAndCrop) {
  FloatTensor t({1, 2}, std::vector<float>{0.0f, 1.0f});
  auto padded = pad_bottom_right(t, 1, 2, -0.5f);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->shape, (Shape{2, 4}));
  EXPECT_EQ(padded->data, (std::vector<float>{0, 1, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f}));

  auto up = resize_bilinear(t, 1, 4);  // half-pixel mapping clamps at the borders
  EXPECT_EQ(up->data, (std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f}));
  FloatTensor four({1, 4}, std::vector<float>{0, 1, 2, 3});
  EXPECT_EQ(resize_bilinear(four, 1, 2)->data, (std::vector<float>{0.5f, 2.5f}));
  EXPECT_EQ(resize_bilinear(four, 1, 4)->data, four.data);

  auto crop = crop_top_left(*padded, 1, 3);
  EXPECT_EQ(crop->data, (std::vector<float>{0, 1, -0.5f}));
  EXPECT_FALSE(crop_top_left(*padded, 3, 1).has_value());
  EXPECT_FALSE(resize_bilinear(FloatTensor({0, 3}, 0.0f), 2, 2).has_value());
}

TEST(RotatedRect, CornersEdgesAndBoundingRect) {
  RotatedRect r{{50, 20}, {0, -1}, 40, 10};
  const auto c = r.corners();
  EXPECT_EQ(c[0], (PointF{30, 15}));
  EXPECT_EQ(c[2], (PointF{70, 25}));
  EXPECT_EQ(r.bounding_rect(), (RectF{30, 15, 70, 25}));
  const Segment l = leftmost_edge(r), rt = rightmost_edge(r);
  EXPECT_EQ(l.start.x, 30);
  EXPECT_EQ(l.end.x, 30);
  EXPECT_EQ(rt.start.x, 70);
  EXPECT_EQ(rt.end.x, 70);
}

TEST(Segment, CrossingIncludesEndPointsButNotParallels) {
  const Segment a{{0, 0}, {10, 10}};
  EXPECT_TRUE(a.crosses({{0, 10}, {10, 0}}));
  EXPECT_TRUE(a.crosses({{10, 10}, {20, 0}}));  // touches at an end point
  EXPECT_FALSE(a.crosses({{1, 0}, {11, 10}}));  // parallel
  EXPECT_FALSE(a.crosses({{0, 0}, {20, 20}}));  // collinear
  EXPECT_FALSE(a.crosses({{11, 0}, {20, -9}}));
  EXPECT_FLOAT_EQ((Segment{{0, 0}, {10, 20}}).y_at_x(2.5f), 5.0f);
}

TEST(MinAreaRect, AxisAlignedTallAndTiltedRectanglesPointUp) {
  auto wide = min_area_rect({{10, 5}, {59, 5}, {59, 24}, {10, 24}});
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, (RotatedRect{{34.5f, 14.5f}, {0, -1}, 49, 19}));

  auto tall = min_area_rect({{0, 0}, {10, 0}, {10, 40}, {0, 40}});
  EXPECT_EQ(*tall, (RotatedRect{{5, 20}, {0, -1}, 10, 40}));

  // A 40 × 10 rectangle turned by about 14 degrees.
  const float ca = std::cos(0.25f), sa = std::sin(0.25f);
  std::vector<PointF> pts;
  for (auto [x, y] : {std::pair{-20.f, -5.f}, {20.f, -5.f}, {20.f, 5.f}, {-20.f, 5.f}})
    pts.push_back({100 + x * ca - y * sa, 100 + x * sa + y * ca});
  auto tilted = min_area_rect(pts);
  ASSERT_TRUE(tilted);
  EXPECT_NEAR(tilted->width, 40, 1e-3);
  EXPECT_NEAR(tilted->height, 10, 1e-3);
  EXPECT_NEAR(tilted->up.x, sa, 1e-5);
  EXPECT_NEAR(tilted->up.y, -ca, 1e-5);

  EXPECT_FALSE(min_area_rect({}).has_value());
  EXPECT_EQ(min_area_rect({{3, 4}})->width, 0);
}

TEST(Contours, OutermostBordersInScanOrder) {
  // 12 × 12 mask: a ring with a dot in its hole at the left, a small blob higher up on the right.
  std::vector<uint8_t> mask(144, 0);
  auto set = [&](int x, int y) { mask[static_cast<size_t>(y * 12 + x)] = 255; };
  for (int y = 4; y <= 10; ++y)
    for (int x = 0; x <= 6; ++x)
      if (y == 4 || y == 10 || x == 0 || x == 6) set(x, y);
  set(3, 7);
  set(9, 1), set(10, 1), set(9, 2), set(10, 2);
  const auto contours = find_outer_contours(mask, 12, 12);
  ASSERT_EQ(contours.size(), 2u);
  EXPECT_EQ(contours[0].front().y, 1);  // the blob met first by the scan comes first
  EXPECT_EQ(contours[1].size(), 24u);   // every border pixel of the 7 × 7 ring
}

TEST(PolygonFill, PixelCentresInsideFallInTheHalfOpenBox) {
  const auto pts = points_in_polygon({{2, 3}, {6, 3}, {6, 5}, {2, 5}});
  ASSERT_EQ(pts.size(), 8u);
  EXPECT_EQ(pts.front(), (PointI{2, 3}));
  EXPECT_EQ(pts.back(), (PointI{5, 4}));
  EXPECT_TRUE(points_in_polygon({{0, 0}, {5, 0}}).empty());
  const auto tri = points_in_polygon({{0, 0}, {4, 0}, {0, 4}});
  for (const PointI& p : tri) EXPECT_LT(p.x + p.y, 4);
}

}  // namespace
}  // namespace zeln
