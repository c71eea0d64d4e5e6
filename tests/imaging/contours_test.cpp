// Border tracing against a plain implementation of Suzuki and Abe's border following: every
// border, outer and hole, in the order a raster scan meets its first pixel, with the same points;
// and the outermost borders alone.
#include <gtest/gtest.h>

#include <random>

#include "imaging/geometry.hpp"

using imaging::Borders;
using imaging::Contour;
using imaging::PointI;

namespace {

std::vector<Contour> trace_borders(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  return imaging::trace_contours(pixels, width, height, Borders::all);
}

// Neighbours of a pixel in clockwise order (rows grow downward), starting east.
constexpr int kDi[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDj[8] = {1, 1, 0, -1, -1, -1, 0, 1};

int direction(int di, int dj) {
  for (int k = 0; k < 8; ++k)
    if (kDi[k] == di && kDj[k] == dj) return k;
  return -1;
}

std::vector<Contour> reference_trace(const std::vector<uint8_t>& pixels, int w, int h) {
  const int W = w + 2, H = h + 2;
  std::vector<int> f(size_t(W) * H, 0);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) f[size_t(i + 1) * W + j + 1] = pixels[size_t(i) * w + j] ? 1 : 0;
  auto F = [&](int i, int j) -> int& { return f[size_t(i) * W + j]; };
  std::vector<Contour> out;
  int nbd = 1;
  for (int i = 1; i < H - 1; ++i) {
    for (int j = 1; j < W - 1; ++j) {
      int i2, j2;
      if (F(i, j) == 1 && F(i, j - 1) == 0) {
        i2 = i, j2 = j - 1;
      } else if (F(i, j) >= 1 && F(i, j + 1) == 0) {
        i2 = i, j2 = j + 1;
      } else {
        continue;
      }
      ++nbd;
      Contour c;
      // 3.1: clockwise from (i2, j2) for a non-zero neighbour.
      int start = direction(i2 - i, j2 - j), found = -1;
      for (int k = 0; k < 8; ++k) {
        int d = (start + k) % 8;
        if (F(i + kDi[d], j + kDj[d]) != 0) {
          found = d;
          break;
        }
      }
      c.push_back({j - 1, i - 1});
      if (found < 0) {
        F(i, j) = -nbd;
        out.push_back(c);
        continue;
      }
      const int i1 = i + kDi[found], j1 = j + kDj[found];
      i2 = i1, j2 = j1;
      int i3 = i, j3 = j;
      for (;;) {
        // 3.3: counter-clockwise around (i3, j3), starting after (i2, j2).
        int from = direction(i2 - i3, j2 - j3);
        bool east_zero_examined = false;
        int i4 = 0, j4 = 0;
        for (int k = 1; k <= 8; ++k) {
          int d = ((from - k) % 8 + 8) % 8;
          int ni = i3 + kDi[d], nj = j3 + kDj[d];
          if (F(ni, nj) != 0) {
            i4 = ni, j4 = nj;
            break;
          }
          if (d == 0) east_zero_examined = true;
        }
        if (east_zero_examined) {
          F(i3, j3) = -nbd;
        } else if (F(i3, j3) == 1) {
          F(i3, j3) = nbd;
        }
        if (i4 == i && j4 == j && i3 == i1 && j3 == j1) break;
        i2 = i3, j2 = j3;
        i3 = i4, j3 = j4;
        c.push_back({j3 - 1, i3 - 1});
      }
      out.push_back(c);
    }
  }
  return out;
}

std::vector<uint8_t> parse(const std::vector<std::string>& rows) {
  std::vector<uint8_t> px;
  for (const auto& r : rows)
    for (char ch : r) px.push_back(ch == '#' ? 255 : 0);
  return px;
}

// Two blobs side by side, the right one with a hole and an island inside it, and a lone pixel.
const std::vector<std::string> kBlobsAndRing = {
      "##.........",
      "##..######.",
      "....#....#.",
      ".#..#.##.#.",
      "....#....#.",
      "....######.",
};

}  // namespace

TEST(BorderTracing, HandDrawnShapesInDiscoveryOrder) {
  auto px = parse(kBlobsAndRing);
  auto got = trace_borders(px, 11, 6);
  auto want = reference_trace(px, 11, 6);
  ASSERT_EQ(got.size(), 5u);  // top-left blob, ring outer, ring hole, lone pixel, island
  EXPECT_EQ(got, want);
  EXPECT_EQ(got[0].front(), (PointI{0, 0}));
  EXPECT_EQ(got[1].front(), (PointI{4, 1}));
  EXPECT_EQ(got[2].front(), (PointI{4, 2}));  // hole: ink with a gap to its right
}

TEST(BorderTracing, RandomImagesMatchReference) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    const int w = 5 + int(rng() % 30), h = 5 + int(rng() % 20);
    std::vector<uint8_t> px(size_t(w) * h);
    const unsigned density = 30 + rng() % 40;
    for (auto& v : px) v = (rng() % 100) < density ? 255 : 0;
    auto got = trace_borders(px, uint32_t(w), uint32_t(h));
    auto want = reference_trace(px, w, h);
    ASSERT_EQ(got, want) << "round " << round << " " << w << "x" << h;
  }
}

TEST(BorderTracing, OutermostBordersInScanOrder) {
  // 12 × 12 mask: a ring with a dot in its hole at the left, a small blob higher up on the right.
  std::vector<uint8_t> mask(144, 0);
  auto set = [&](int x, int y) { mask[static_cast<size_t>(y * 12 + x)] = 255; };
  for (int y = 4; y <= 10; ++y)
    for (int x = 0; x <= 6; ++x)
      if (y == 4 || y == 10 || x == 0 || x == 6) set(x, y);
  set(3, 7);
  set(9, 1), set(10, 1), set(9, 2), set(10, 2);
  const auto contours = imaging::trace_contours(mask, 12, 12, Borders::outermost);
  ASSERT_EQ(contours.size(), 2u);
  EXPECT_EQ(contours[0].front().y, 1);  // the blob met first by the scan comes first
  EXPECT_EQ(contours[1].size(), 24u);   // every border pixel of the 7 × 7 ring
}

TEST(BorderTracing, OutermostLeavesOutHolesAndWhatTheyEnclose) {
  const auto px = parse(kBlobsAndRing);
  const auto all = trace_borders(px, 11, 6);
  ASSERT_EQ(all.size(), 5u);
  const auto outer = imaging::trace_contours(px, 11, 6, Borders::outermost);
  // The top-left blob, the ring's outer border and the lone pixel, each traced as in `all`.
  EXPECT_EQ(outer, (std::vector<Contour>{all[0], all[1], all[3]}));
  EXPECT_TRUE(imaging::trace_contours(px, 0, 6, Borders::all).empty());
}
