/*
 * Draws the default window icon pixel by pixel into an RGBA buffer that starts out fully
 * transparent, so pixels outside the tile are simply skipped.
 */
#include "shell/context.hpp"

namespace shell {

std::vector<unsigned char> default_window_icon() {
  // A rounded tile in the page's accent colour with three text lines, on transparency.
  constexpr int kSize = 32;
  std::vector<unsigned char> pixels(kSize * kSize * 4, 0);
  auto inside_tile = [](int x, int y) {
    constexpr int r = 7, lo = 1, hi = 30;
    if (x < lo || x > hi || y < lo || y > hi) return false;
    // Clamps the point to the square of corner centres, 8 to 23, and measures the distance to it.
    // (3, 3) gives 25 + 25 = 50 > 49, outside; (4, 3) gives 16 + 25 = 41, inside.
    int cx = x < lo + r ? lo + r : (x > hi - r ? hi - r : x);
    int cy = y < lo + r ? lo + r : (y > hi - r ? hi - r : y);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      unsigned char* p = &pixels[(y * kSize + x) * 4];
      if (!inside_tile(x, y)) continue;
      bool line = (x >= 8 && x <= 23 && (y == 10 || y == 11 || y == 15 || y == 16)) ||
                  (x >= 8 && x <= 18 && (y == 20 || y == 21));
      if (line) {
        p[0] = 250, p[1] = 250, p[2] = 250;
      } else {
        p[0] = 59, p[1] = 130, p[2] = 246;
      }
      p[3] = 255;
    }
  }
  return pixels;
}

}  // namespace shell
