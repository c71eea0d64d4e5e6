// Tilted lines cut level: the tilt of a line from its words, the frame its words lie level in,
// and the cut that reads the page through that frame.
#include <algorithm>
#include <cmath>
#include <limits>

#include "imaging/grid.hpp"
#include "zeln/recognition.hpp"

namespace zeln::recognition {

using imaging::PointF;
using imaging::PointI;

namespace {

constexpr float kMaxTilt = 0.1745f;  // 10 degrees

// The direction a word's text runs in: to the right of its up direction.
float word_direction(const layout_analysis::Word& w) { return std::atan2(w.up.x, -w.up.y); }

}  // namespace

float line_tilt(const layout_analysis::Line& words) {
  if (words.empty()) return 0.0f;
  // Weighted by width: long words carry the line, a comma's blob hardly counts.
  double sw = 0, sx = 0, sy = 0, sh = 0, sin_sum = 0, cos_sum = 0;
  float min_x = std::numeric_limits<float>::max(), max_x = std::numeric_limits<float>::lowest();
  for (const auto& w : words) {
    const double wt = std::max(1.0f, w.width);
    sw += wt;
    sx += wt * w.centre.x;
    sy += wt * w.centre.y;
    sh += wt * w.height;
    sin_sum += wt * std::sin(word_direction(w));
    cos_sum += wt * std::cos(word_direction(w));
    min_x = std::min(min_x, w.centre.x);
    max_x = std::max(max_x, w.centre.x);
  }
  double tilt;
  // Centres spread over several line heights give the slope of the whole line; a word's own
  // rectangle turns with the shape of its letters.
  if (words.size() >= 2 && max_x - min_x >= 3.0 * sh / sw) {
    const double mx = sx / sw, my = sy / sw;
    double sxx = 0, sxy = 0;
    for (const auto& w : words) {
      const double wt = std::max(1.0f, w.width);
      sxx += wt * (w.centre.x - mx) * (w.centre.x - mx);
      sxy += wt * (w.centre.x - mx) * (w.centre.y - my);
    }
    tilt = std::atan(sxy / sxx);
  } else {
    tilt = std::atan2(sin_sum, cos_sum);
  }
  if (!std::isfinite(tilt) || std::abs(tilt) > kMaxTilt) return 0.0f;
  return static_cast<float>(tilt);
}

std::optional<LevelFrame> level_frame(const layout_analysis::Line& words) {
  const float tilt = line_tilt(words);
  if (std::abs(tilt) < kLevelFrom) return std::nullopt;
  imaging::RectF b = words.front().bounding_rect();
  for (const auto& w : words) b = b.united(w.bounding_rect());
  const imaging::Turn to_page = imaging::Turn::by(tilt, {(b.left + b.right) * 0.5f, (b.top + b.bottom) * 0.5f});
  const imaging::Turn to_level = to_page.inverse();
  layout_analysis::Line level;
  level.reserve(words.size());
  for (const auto& w : words) level.push_back(to_level.apply(w));
  return LevelFrame{to_page, line_polygon(level)};
}

FloatTensor prepare_level_line(const FloatTensor& page, const LevelFrame& frame, uint32_t width, uint32_t height) {
  const int64_t ph = page.rank() >= 2 ? page.shape()[page.rank() - 2] : 0;
  const int64_t pw = page.rank() >= 2 ? page.shape()[page.rank() - 1] : 0;
  int32_t min_x = std::numeric_limits<int32_t>::max(), min_y = min_x;
  int32_t max_x = std::numeric_limits<int32_t>::min(), max_y = max_x;
  for (const PointI& p : frame.polygon) {
    min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
  }
  const int64_t rows = int64_t{max_y} - min_y, cols = int64_t{max_x} - min_x;
  if (frame.polygon.empty() || rows <= 0 || cols <= 0) return FloatTensor({height, width}, -0.5f);

  FloatTensor canvas({rows, cols}, -0.5f);
  const std::span<const float> grid(page.data(), static_cast<size_t>(pw * ph));
  for (const PointI& p : imaging::points_in_polygon(frame.polygon)) {
    const int64_t cx = int64_t{p.x} - min_x, cy = int64_t{p.y} - min_y;
    if (cx < 0 || cx >= cols || cy < 0 || cy >= rows) continue;
    const PointF q = frame.to_page.apply(PointF{static_cast<float>(p.x), static_cast<float>(p.y)});
    canvas.data()[static_cast<size_t>(cy * cols + cx)] = imaging::sample_bilinear(grid, pw, ph, q.x, q.y, -0.5f);
  }
  auto resized = resize_bilinear(canvas, height, width);
  return resized ? std::move(*resized) : FloatTensor({height, width}, -0.5f);
}

}  // namespace zeln::recognition
