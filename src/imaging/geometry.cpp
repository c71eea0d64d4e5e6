/*
 * Works out rectangles, rotated rectangles, segments and polygons in image coordinates, where y
 * grows downward. A rotated rectangle is a centre, a unit `up` direction and two extents; its
 * corners come from these, and its bounding box and side edges from the corners. OpenCV traces
 * contours, simplifies polygons and finds convex hulls, while the minimum rectangle and the
 * polygon fill are computed here. Nothing is kept between calls.
 */
#include "imaging/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace imaging {

int32_t trunc_i32(float v) {
  // Casting NaN or an out-of-range float to an integer is undefined, so those cases are settled
  // before the cast.
  if (std::isnan(v)) return 0;
  // The bound is 2^31 because a float cannot hold 2147483647 exactly.
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t round_i32(float v) { return trunc_i32(std::round(v)); }
int32_t ceil_i32(float v) { return trunc_i32(std::ceil(v)); }

int32_t saturate_i32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint32_t saturate_u32(double v) {
  // Written as a negated comparison so that NaN gives 0, along with zero and negative values.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

RectF RectF::united(const RectF& o) const {
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

bool IntRect::intersects(const IntRect& o) const {
  // The differences are taken in 64 bits because those of far-apart 32-bit edges would overflow.
  // Rectangles that merely touch have an overlap of 0 and do not intersect.
  const int64_t ox = int64_t{std::min(right, o.right)} - std::max(left, o.left);
  const int64_t oy = int64_t{std::min(bottom, o.bottom)} - std::max(top, o.top);
  return ox > 0 && oy > 0;
}

// The shared area divided by the area of the box around both rectangles, not by that of their
// union. For (0,0)-(10,10) and (5,5)-(15,15) that is 25 / 225, about 0.11.
float IntRect::overlap_ratio(const IntRect& o) const {
  const int64_t ix = int64_t{std::min(right, o.right)} - std::max(left, o.left);
  const int64_t iy = int64_t{std::min(bottom, o.bottom)} - std::max(top, o.top);
  const int64_t inter = ix > 0 && iy > 0 ? ix * iy : 0;
  const int64_t ex = int64_t{std::max(right, o.right)} - std::min(left, o.left);
  const int64_t ey = int64_t{std::max(bottom, o.bottom)} - std::min(top, o.top);
  return static_cast<float>(inter) / static_cast<float>(ex * ey);
}

std::array<PointF, 4> RotatedRect::corners() const {
  const PointF r{-up.y, up.x};  // the direction to the right of `up`
  const float hw = width * 0.5f, hh = height * 0.5f;
  auto at = [&](float a, float b) { return PointF{centre.x + r.x * a + up.x * b, centre.y + r.y * a + up.y * b}; };
  // Starting at the top left as seen along `up`, then top right, bottom right and bottom left.
  // corners_by_x relies on this order for ties.
  return {at(-hw, hh), at(hw, hh), at(hw, -hh), at(-hw, -hh)};
}

RectF RotatedRect::bounding_rect() const {
  const auto c = corners();
  RectF b{c[0].x, c[0].y, c[0].x, c[0].y};
  for (const PointF& p : c) b = b.united({p.x, p.y, p.x, p.y});
  return b;
}

// With y downward a positive angle turns clockwise on the screen: a quarter turn takes (1,0) to
// (0,1).
Turn Turn::by(float radians, PointF pivot) { return {pivot, std::cos(radians), std::sin(radians)}; }

PointF Turn::apply(PointF p) const {
  const float dx = p.x - pivot.x, dy = p.y - pivot.y;
  return {pivot.x + cos * dx - sin * dy, pivot.y + sin * dx + cos * dy};
}

RotatedRect Turn::apply(const RotatedRect& r) const {
  // `up` is a direction, so it is turned but not moved about the pivot; the extents do not change.
  return {apply(r.centre), {cos * r.up.x - sin * r.up.y, sin * r.up.x + cos * r.up.y}, r.width, r.height};
}

namespace {
float cross(PointF a, PointF b) { return a.x * b.y - a.y * b.x; }
PointF sub(PointF a, PointF b) { return {a.x - b.x, a.y - b.y}; }
}  // namespace

// Solves start + t·d = o.start + u·e, and the segments cross when both t and u lie within 0 to 1,
// ends included. Parallel segments give false, even when they lie on top of each other.
bool Segment::crosses(const Segment& o) const {
  const PointF d = sub(end, start), e = sub(o.end, o.start);
  const float c = cross(d, e);
  if (c == 0.0f) return false;
  const PointF qp = sub(o.start, start);
  const float t = cross(qp, e) / c;
  const float u = cross(qp, d) / c;
  return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

// Follows the line beyond the segment's ends too. The ends must differ in x, or the division is by
// zero.
float Segment::y_at_x(float x) const { return start.y + (x - start.x) * (end.y - start.y) / (end.x - start.x); }

namespace {
std::array<PointF, 4> corners_by_x(const RotatedRect& r) {
  auto c = r.corners();
  // strong_order also orders NaN, which a plain `<` would not do consistently for a sort.
  // Stability settles equal x: an upright rectangle gives top left, bottom left, top right, bottom
  // right, so both side edges run downward.
  std::stable_sort(c.begin(), c.end(),
                   [](PointF a, PointF b) { return std::strong_order(a.x, b.x) == std::strong_ordering::less; });
  return c;
}
}  // namespace

Segment leftmost_edge(const RotatedRect& r) {
  const auto c = corners_by_x(r);
  return {c[0], c[1]};
}

Segment rightmost_edge(const RotatedRect& r) {
  const auto c = corners_by_x(r);
  return {c[2], c[3]};
}

std::vector<Contour> trace_contours(std::span<const uint8_t> mask, uint32_t width, uint32_t height, Borders which) {
  std::vector<Contour> result;
  const size_t cells = static_cast<size_t>(width) * height;
  if (cells == 0 || mask.size() < cells || width > INT32_MAX || height > INT32_MAX) return result;
  // findContours leaves its input as it is (OpenCV 3.2 and later), so the mask is wrapped, not copied.
  const cv::Mat image(static_cast<int>(height), static_cast<int>(width), CV_8UC1, const_cast<uint8_t*>(mask.data()));
  std::vector<std::vector<cv::Point>> found;
  // RETR_LIST adds the borders of holes to the outer ones; CHAIN_APPROX_NONE keeps every border
  // pixel, not just the corners.
  cv::findContours(image, found, which == Borders::outermost ? cv::RETR_EXTERNAL : cv::RETR_LIST,
                   cv::CHAIN_APPROX_NONE);
  // OpenCV lists the borders last-found first.
  result.reserve(found.size());
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    Contour pts;
    pts.reserve(it->size());
    for (const cv::Point& p : *it) pts.push_back({p.x, p.y});
    result.push_back(std::move(pts));
  }
  return result;
}

namespace {
template <typename Point>
double shoelace_sum(std::span<const Point> ring) {
  // The sum is twice the signed area, positive for a ring clockwise on the screen: the square
  // (0,0) (1,0) (1,1) (0,1) gives 2. An empty ring gives 0.
  double s = 0.0;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % n];
    s += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return s;
}
}  // namespace

double shoelace(std::span<const PointI> ring) { return shoelace_sum(ring); }
double shoelace(std::span<const PointD> ring) { return shoelace_sum(ring); }

std::vector<PointF> simplify_polygon(const std::vector<PointF>& points, double epsilon) {
  if (points.size() < 3) return points;
  std::vector<cv::Point2f> in, out;
  in.reserve(points.size());
  for (const PointF& p : points) in.emplace_back(p.x, p.y);
  cv::approxPolyDP(in, out, epsilon, true);
  std::vector<PointF> result;
  result.reserve(out.size());
  for (const cv::Point2f& p : out) result.push_back({p.x, p.y});
  return result;
}

std::optional<RotatedRect> min_area_rect(const std::vector<PointF>& points) {
  if (points.empty()) return std::nullopt;
  std::vector<cv::Point2f> in, hull;
  for (const PointF& p : points) in.emplace_back(p.x, p.y);
  // The extents of a point set in any direction are set by its hull, so the inner points can be
  // dropped.
  cv::convexHull(in, hull);
  if (hull.empty()) return std::nullopt;
  if (hull.size() == 1) return RotatedRect{{hull[0].x, hull[0].y}, {0, -1}, 0, 0};

  // Rotating calipers: the minimum rectangle has one side on a hull edge.
  bool found = false;
  float best_area = 0;
  PointF best_d{1, 0};
  float amin = 0, amax = 0, bmin = 0, bmax = 0;
  const size_t n = hull.size();
  for (size_t i = 0; i < n; ++i) {
    const cv::Point2f p = hull[i], q = hull[(i + 1) % n];
    const float dx = q.x - p.x, dy = q.y - p.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) continue;
    // Adding 0.0f turns a negative zero into a positive one, here and in the negations below.
    const PointF d{dx / len + 0.0f, dy / len + 0.0f};
    const PointF nrm{-d.y + 0.0f, d.x + 0.0f};
    float a0 = std::numeric_limits<float>::infinity(), a1 = -a0, b0 = a0, b1 = -a0;
    for (const cv::Point2f& h : hull) {
      const float a = h.x * d.x + h.y * d.y, b = h.x * nrm.x + h.y * nrm.y;
      a0 = std::min(a0, a), a1 = std::max(a1, a), b0 = std::min(b0, b), b1 = std::max(b1, b);
    }
    const float area = (a1 - a0) * (b1 - b0);
    // The strict comparison keeps the first of several edges with equal area.
    if (!found || area < best_area) {
      found = true, best_area = area, best_d = d, amin = a0, amax = a1, bmin = b0, bmax = b1;
    }
  }
  if (!found) return RotatedRect{{hull[0].x, hull[0].y}, {0, -1}, 0, 0};

  const PointF d = best_d, nrm{-d.y + 0.0f, d.x + 0.0f};
  // The middle of the extents is in the rectangle's own axes; the next line turns it back into
  // page coordinates.
  const float ca = (amin + amax) * 0.5f, cb = (bmin + bmax) * 0.5f;
  const PointF centre{d.x * ca + nrm.x * cb, d.y * ca + nrm.y * cb};
  const float ea = amax - amin, eb = bmax - bmin;
  // Up is the side direction that points most toward the top of the page; the height is the
  // extent along it.
  const PointF candidates[4] = {d, nrm, {-d.x + 0.0f, -d.y + 0.0f}, {-nrm.x + 0.0f, -nrm.y + 0.0f}};
  size_t pick = 0;
  for (size_t i = 1; i < 4; ++i)
    if (candidates[i].y < candidates[pick].y) pick = i;
  // Even picks are d or its opposite. For d = (1,0) the pick is 3, up is (0,-1), and the height is
  // the extent along the normal.
  const bool along_d = pick % 2 == 0;
  return RotatedRect{centre, candidates[pick], along_d ? eb : ea, along_d ? ea : eb};
}

std::vector<PointI> points_in_polygon(const std::vector<PointI>& polygon) {
  std::vector<PointI> out;
  if (polygon.size() < 3) return out;
  int32_t miny = polygon[0].y, maxy = polygon[0].y;
  for (const PointI& p : polygon) miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
  std::vector<double> xs;
  const size_t n = polygon.size();
  for (int64_t y = miny; y < maxy; ++y) {
    const double yc = static_cast<double>(y) + 0.5;
    xs.clear();
    for (size_t i = 0; i < n; ++i) {
      const PointI p = polygon[i], q = polygon[(i + 1) % n];
      // Vertices are whole numbers and `yc` ends in .5, so a row never passes through a vertex.
      // Horizontal edges match neither case, and the crossings come in pairs.
      if ((p.y <= yc && yc < q.y) || (q.y <= yc && yc < p.y))
        xs.push_back(p.x + (yc - p.y) * (static_cast<double>(q.x) - p.x) / (static_cast<double>(q.y) - p.y));
    }
    std::sort(xs.begin(), xs.end());
    // The inside lies between crossings 0 and 1, 2 and 3, and so on. For the square (0,0)-(2,2),
    // row 0 crosses at 0 and 2, which gives pixels 0 and 1.
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      // Pixel centres x + 0.5 within [xa, xb).
      const int64_t x0 = static_cast<int64_t>(std::ceil(xs[k] - 0.5));
      const int64_t x1 = static_cast<int64_t>(std::ceil(xs[k + 1] - 0.5));
      for (int64_t x = x0; x < x1; ++x) out.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
    }
  }
  return out;
}

}  // namespace imaging
