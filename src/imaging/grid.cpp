/*
 * Blends along x in the upper and lower pixel rows, then along y between the two results.
 */
#include "imaging/grid.hpp"

#include <cmath>

namespace imaging {

float sample_bilinear(std::span<const float> grid, int64_t width, int64_t height, float x, float y, float outside) {
  if (!(std::isfinite(x) && std::isfinite(y))) return outside;
  const float fx = std::floor(x), fy = std::floor(y);
  // Tested before the casts, as a huge float would not fit int64_t. A floor of -1 passes: x =
  // -0.25 mixes a quarter of `outside` with three quarters of column 0.
  if (fx < -1.0f || fy < -1.0f || fx >= static_cast<float>(width) || fy >= static_cast<float>(height)) return outside;
  const auto x0 = static_cast<int64_t>(fx), y0 = static_cast<int64_t>(fy);
  const float ax = x - fx, ay = y - fy;
  auto at = [&](int64_t px, int64_t py) {
    if (px < 0 || py < 0 || px >= width || py >= height) return outside;
    return grid[static_cast<size_t>(py * width + px)];
  };
  // With a zero fraction the neighbour is left out, so an infinite or NaN one cannot spoil the
  // result.
  const float top = at(x0, y0) + (ax > 0 ? ax * (at(x0 + 1, y0) - at(x0, y0)) : 0.0f);
  if (!(ay > 0)) return top;
  const float bottom = at(x0, y0 + 1) + (ax > 0 ? ax * (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) : 0.0f);
  return top + ay * (bottom - top);
}

}  // namespace imaging
