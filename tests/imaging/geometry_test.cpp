// Integer conversions, rectangles and their edges, turns, segments, minimum-area rectangles,
// polygon filling and reading a float grid between its pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/geometry.hpp"
#include "imaging/grid.hpp"

namespace imaging {
namespace {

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

TEST(Turn, PointsAndRectanglesTurnAboutThePivotAndBack) {
  const Turn quarter = Turn::by(static_cast<float>(M_PI / 2), {10, 10});
  const PointF p = quarter.apply(PointF{20, 10});  // x axis toward y axis: right of the pivot goes below it
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(p.y, 20, 1e-5);
  const Turn small = Turn::by(0.03f, {400, 300});
  const RotatedRect r{{100, 50}, {0, -1}, 80, 20};
  const RotatedRect turned = small.apply(r);
  EXPECT_NEAR(std::atan2(turned.up.x, -turned.up.y), 0.03, 1e-6);  // its text runs 0.03 rad down to the right
  EXPECT_EQ(turned.width, 80);
  const RotatedRect back = small.inverse().apply(turned);
  EXPECT_NEAR(back.centre.x, 100, 1e-3);
  EXPECT_NEAR(back.centre.y, 50, 1e-3);
  EXPECT_NEAR(back.up.x, 0, 1e-6);
}

TEST(Grid, BilinearSampleIsExactOnPixelsAndBlendsBetweenAndOffTheGrid) {
  const float g[] = {0, 1, 2, 3,  //
                     4, 5, 6, 7};
  struct Case {
    float x, y, want;
  } cases[] = {
      {2, 1, 6},            // a pixel
      {0.5f, 0, 0.5f},      // between two in a row
      {1.5f, 0.5f, 3.5f},   // between four
      {3.5f, 0, 1.5f},      // half off the right edge: the outside value weighs in
      {-1.0f, 0, 0.0f},     // wholly off
      {0, 2.0f, 0.0f},      // below the last row
      {NAN, 0, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(sample_bilinear(g, 4, 2, c.x, c.y, 0.0f), c.want) << c.x << "," << c.y;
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

TEST(PolygonFill, PixelCentresInsideFallInTheHalfOpenBox) {
  const auto pts = points_in_polygon({{2, 3}, {6, 3}, {6, 5}, {2, 5}});
  ASSERT_EQ(pts.size(), 8u);
  EXPECT_EQ(pts.front(), (PointI{2, 3}));
  EXPECT_EQ(pts.back(), (PointI{5, 4}));
  EXPECT_TRUE(points_in_polygon({{0, 0}, {5, 0}}).empty());
  const auto tri = points_in_polygon({{0, 0}, {4, 0}, {0, 4}});
  for (const PointI& p : tri) EXPECT_LT(p.x + p.y, 4);
}

TEST(Shoelace, SignFollowsTheTurnAndBothPointTypesAgree) {
  // Rows grow downward, so the ring (0,0) → (4,0) → (4,3) → (0,3) turns clockwise on screen.
  const std::vector<PointI> ring{{0, 0}, {4, 0}, {4, 3}, {0, 3}};
  const std::vector<PointI> reversed(ring.rbegin(), ring.rend());
  std::vector<PointD> as_double;
  for (const PointI& p : ring) as_double.push_back({double(p.x), double(p.y)});
  EXPECT_EQ(shoelace(ring), 24.0);
  EXPECT_EQ(shoelace(reversed), -24.0);
  EXPECT_EQ(shoelace(as_double), 24.0);
  as_double.push_back(as_double.front());  // a closed ring: the repeated point adds nothing
  EXPECT_EQ(shoelace(as_double), 24.0);
  EXPECT_EQ(shoelace(std::vector<PointI>{{3, 4}}), 0.0);
  EXPECT_EQ(shoelace(std::vector<PointI>{}), 0.0);
}

}  // namespace
}  // namespace imaging
