// Planar geometry of the OCR pipelines: integer conversions, rectangles, rotated rectangles and
// their edges, segments, border tracing, signed areas, polygon simplification, minimum-area
// rectangles and polygon filling.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace imaging {

// Float to signed 32-bit conversions: cut toward zero with saturation, NaN giving 0;
// `round_i32` rounds halves away from zero first, `ceil_i32` rounds up first.
int32_t trunc_i32(float v);
int32_t round_i32(float v);
int32_t ceil_i32(float v);
// A 64-bit intermediate saturated into the signed 32-bit range.
int32_t saturate_i32(int64_t v);
// A double cut toward zero into [0, 2^32 − 1]; NaN gives 0.
uint32_t saturate_u32(double v);

struct PointF {
  float x = 0, y = 0;
  bool operator==(const PointF&) const = default;
};
struct PointI {
  int32_t x = 0, y = 0;
  bool operator==(const PointI&) const = default;
};
struct PointD {
  double x = 0, y = 0;
  bool operator==(const PointD&) const = default;
};

struct RectF {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const RectF&) const = default;
  RectF united(const RectF& o) const;
};

// Integer rectangle; sizes and products are taken in 64 bits so that no page size overflows.
struct IntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const IntRect&) const = default;
  int64_t width() const { return int64_t{right} - left; }
  int64_t height() const { return int64_t{bottom} - top; }
  bool empty() const { return left >= right || top >= bottom; }
  // True when both the x-ranges and the y-ranges overlap by a positive amount.
  bool intersects(const IntRect& o) const;
  // Intersection area over the area of the smallest rectangle enclosing both.
  float overlap_ratio(const IntRect& o) const;
};

// A rotated rectangle: centre, unit up direction, width across it and height along it.
// `min_area_rect` picks for `up` the side direction closest to the page's up (0, −1).
struct RotatedRect {
  PointF centre;
  PointF up{0, -1};
  float width = 0, height = 0;
  bool operator==(const RotatedRect&) const = default;

  // Top-left, top-right, bottom-right, bottom-left as seen with `up` pointing up.
  std::array<PointF, 4> corners() const;
  RectF bounding_rect() const;
};

// A turn by an angle about a pivot: cos and sin of the angle, positive turning the x axis
// toward the y axis (clockwise on a page whose y points down).
struct Turn {
  PointF pivot;
  float cos = 1, sin = 0;

  static Turn by(float radians, PointF pivot);
  Turn inverse() const { return {pivot, cos, -sin}; }
  PointF apply(PointF p) const;
  // The rectangle turned as a whole: its centre and its up direction.
  RotatedRect apply(const RotatedRect& r) const;
};

struct Segment {
  PointF start, end;
  PointF midpoint() const { return {(start.x + end.x) * 0.5f, (start.y + end.y) * 0.5f}; }
  // Crossing with both parameters in [0, 1]; parallel and collinear segments never cross.
  bool crosses(const Segment& o) const;
  // y of the segment's line at x (the segment must not be vertical).
  float y_at_x(float x) const;
};

// Corners sorted by x (IEEE total order, stable): the first two form the leftmost edge, the
// last two the rightmost.
Segment leftmost_edge(const RotatedRect& r);
Segment rightmost_edge(const RotatedRect& r);

using Contour = std::vector<PointI>;  // border pixels in tracing order

// Which borders `trace_contours` lists.
enum class Borders {
  outermost,  // the outer borders that no other border encloses
  all,        // every border, outer and hole alike, at every depth
};

// Borders of the non-zero pixels of a width × height mask (row-major, at least width · height
// bytes), in the order in which a row-by-row, left-to-right scan meets their first pixel; every
// border pixel is listed, 8-connected.
std::vector<Contour> trace_contours(std::span<const uint8_t> mask, uint32_t width, uint32_t height, Borders which);

// Σ (x_i · y_{i+1} − x_{i+1} · y_i) over the points taken as a closed ring (the last joined to
// the first), in double precision; half of it is the signed area.
double shoelace(std::span<const PointI> ring);
double shoelace(std::span<const PointD> ring);

// Ramer–Douglas–Peucker simplification of a closed polygon.
std::vector<PointF> simplify_polygon(const std::vector<PointF>& points, double epsilon);

// Minimum-area rectangle enclosing the points (through their convex hull); none for no points.
std::optional<RotatedRect> min_area_rect(const std::vector<PointF>& points);

// Integer points (x, y) whose pixel centre (x + 0.5, y + 0.5) lies inside the polygon
// (even-odd rule), row by row; all lie in [min x, max x) × [min y, max y) of the polygon.
std::vector<PointI> points_in_polygon(const std::vector<PointI>& polygon);

}  // namespace imaging
