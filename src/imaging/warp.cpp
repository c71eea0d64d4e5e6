// Cutting a rotated rectangle out of a picture as an upright image.
#include <algorithm>
#include <cmath>

#include "imaging/imaging.hpp"

namespace imaging {

Image warp_rotated_rect(const Image& image, const RotatedRect& rect, uint32_t width, uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const uint32_t c = image.channels;
  Image out(width, height, c);
  if (image.empty()) return out;
  const auto corners = rect.corners();
  const PointF tl = corners[0], tr = corners[1], bl = corners[3];
  // One output step right and down, in picture coordinates: the corners map onto the output's
  // corners (0, 0), (width, 0) and (0, height).
  const double ux = (static_cast<double>(tr.x) - tl.x) / width, uy = (static_cast<double>(tr.y) - tl.y) / width;
  const double vx = (static_cast<double>(bl.x) - tl.x) / height, vy = (static_cast<double>(bl.y) - tl.y) / height;
  const double max_x = image.width - 1.0, max_y = image.height - 1.0;
  for (uint32_t v = 0; v < height; ++v) {
    uint8_t* dst = out.row(v);
    for (uint32_t u = 0; u < width; ++u, dst += c) {
      const double x = std::clamp(tl.x + u * ux + v * vx, 0.0, max_x);
      const double y = std::clamp(tl.y + u * uy + v * vy, 0.0, max_y);
      const auto x0 = static_cast<uint32_t>(x), y0 = static_cast<uint32_t>(y);
      const uint32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
      const double fx = x - x0, fy = y - y0;
      const uint8_t *a = image.at(x0, y0), *b = image.at(x1, y0), *d = image.at(x0, y1), *e = image.at(x1, y1);
      for (uint32_t k = 0; k < c; ++k) {
        const double top = a[k] + (b[k] - a[k]) * fx, bottom = d[k] + (e[k] - d[k]) * fx;
        dst[k] = static_cast<uint8_t>(std::clamp(std::round(top + (bottom - top) * fy), 0.0, 255.0));
      }
    }
  }
  return out;
}

}  // namespace imaging

