/*
 * Turns the detector's probability map into text polygons in picture pixels, and those into the
 * regions to cut out. The map is thresholded and traced into contours, each contour becomes a
 * polygon that is grown outwards, and the grown polygons are divided by the detection scale. Areas
 * and growth are therefore measured in map pixels, before scaling. polygon_to_line_region then
 * gives each polygon an upright box and, for a line that really slants, a turned rectangle. The
 * methods only read their settings and keep no state between calls.
 */
#include "deltaread/postprocessing.hpp"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace deltaread::postprocessing {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Clipper works on integers: coordinates are multiplied by this before offsetting.
constexpr double kClipperScale = 4096.0;

// The end point must equal the first exactly; rings of fewer than two points are left alone.
void close(Ring& ring) {
  if (ring.size() >= 2 && ring.front() != ring.back()) ring.push_back(ring.front());
}

double ring_area(const Ring& ring, bool outer) { return std::fabs(shoelace(linestring_to_points(ring, outer))) / 2.0; }

double polygon_area(const Polygon& p) {
  double a = ring_area(p.exterior, true);
  for (const Ring& h : p.holes) a -= ring_area(h, false);
  return a;
}

ClipperLib::Path to_clipper(const Ring& ring) {
  ClipperLib::Path path;
  size_t n = ring.size();
  if (n >= 2 && ring.front() == ring.back()) --n;  // Clipper's paths are implicitly closed
  path.reserve(n);
  // Coordinates land on a grid of 1/4096 pixel: 10.5 becomes 43008.
  for (size_t i = 0; i < n; ++i)
    path.push_back({static_cast<ClipperLib::cInt>(std::llround(ring[i].x * kClipperScale)),
                    static_cast<ClipperLib::cInt>(std::llround(ring[i].y * kClipperScale))});
  return path;
}

// The ring comes back open, as Clipper's paths are; points_to_coords closes it later.
Ring from_clipper(const ClipperLib::Path& path) {
  Ring ring;
  ring.reserve(path.size() + 1);
  for (const auto& p : path) ring.push_back({static_cast<double>(p.X) / kClipperScale, static_cast<double>(p.Y) / kClipperScale});
  return ring;
}

// Outer nodes of the tree in order, each with its holes; islands inside holes follow their hole.
void collect_shapes(const ClipperLib::PolyNode& node, std::vector<std::vector<Ring>>& shapes) {
  // Levels of the tree alternate between outers and holes, so the recursion goes down two at a
  // time and each call starts at a node whose children are outers.
  for (const ClipperLib::PolyNode* outer : node.Childs) {
    std::vector<Ring> shape{from_clipper(outer->Contour)};
    for (const ClipperLib::PolyNode* hole : outer->Childs) shape.push_back(from_clipper(hole->Contour));
    shapes.push_back(std::move(shape));
    for (const ClipperLib::PolyNode* hole : outer->Childs) collect_shapes(*hole, shapes);
  }
}

double round_half_away(double v) { return std::round(v); }

}  // namespace

std::expected<std::vector<Contour>, DetPostProcessorError> DetPostProcessor::process_probability_map(
    const nn::Tensor& map) const {
  // A map of any rank but two counts as having no cells and is reported as empty.
  const size_t rows = map.rank() == 2 ? static_cast<size_t>(map.dim(0)) : 0;
  const size_t cols = map.rank() == 2 ? static_cast<size_t>(map.dim(1)) : 0;
  const size_t cells = rows * cols;
  if (cells == 0) {
    return std::unexpected(
        DetPostProcessorError{DetPostProcessorError::Kind::EmptyMap, "probability map must contain at least one element"});
  }
  if (rows > static_cast<size_t>(std::numeric_limits<int>::max()) ||
      cols > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(DetPostProcessorError{DetPostProcessorError::Kind::ImageCreation,
                                                 "failed to create grayscale image from probability map"});
  }
  // With both sides clamped, a threshold of 0 or less marks every cell that is a number, and one
  // above 1 still marks cells of 1 or more.
  const float t = std::clamp(det_threshold, 0.0f, 1.0f);
  std::vector<uint8_t> binary(cells);
  for (size_t i = 0; i < cells; ++i) {
    const float v = map.data()[i];
    if (std::isnan(v)) {
      binary[i] = 0;
      continue;
    }
    binary[i] = std::clamp(v, 0.0f, 1.0f) >= t ? 255 : 0;
  }
  std::vector<Contour> contours = imaging::trace_contours(binary, static_cast<uint32_t>(cols),
                                                         static_cast<uint32_t>(rows), imaging::Borders::all);
  const float min_area = std::max(det_min_area, 0.0f);
  // Fewer than three points enclose nothing, so such contours go even when the minimum area is 0.
  std::erase_if(contours, [&](const Contour& c) {
    if (c.size() < 3) return true;
    return static_cast<float>(std::fabs(shoelace(c)) / 2.0) < min_area;
  });
  return contours;
}

std::optional<Polygon> contour_to_polygon(const Contour& contour) {
  if (contour.size() < 3) return std::nullopt;
  Ring ring;
  ring.reserve(contour.size() + 1);
  for (const Point& p : contour) ring.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  close(ring);
  if (shoelace(ring) / 2.0 < 0) std::reverse(ring.begin(), ring.end());
  return Polygon{std::move(ring), {}};
}

// Gives a closed copy of the ring whose signed area is not negative for an exterior and not
// positive for a hole. A ring of no area keeps its order.
Ring linestring_to_points(const Ring& ring, bool outer) {
  Ring points = ring;
  if (points.size() < 2) return points;
  close(points);
  const double signed_area = shoelace(points) / 2.0;
  if ((outer && signed_area < 0) || (!outer && signed_area > 0)) {
    std::reverse(points.begin(), points.end());
    close(points);
  }
  return points;
}

Ring points_to_coords(const Ring& points) {
  Ring ring = points;
  close(ring);
  return ring;
}

std::optional<Polygon> shape_to_polygon(const std::vector<Ring>& shape) {
  if (shape.empty()) return std::nullopt;
  Polygon p{points_to_coords(shape[0]), {}};
  for (size_t i = 1; i < shape.size(); ++i) p.holes.push_back(points_to_coords(shape[i]));
  return p;
}

// The distance is ratio × area / perimeter, so thick shapes grow more than thin ones. A box of 100
// × 20 at ratio 1.5 gives 1.5 × 2000 / 240 = 12.5 pixels on every side. A ratio that is NaN or not
// positive gives 0, which leaves the polygon as it is.
double DetPolygonUnclipper::unclip_distance(const Polygon& polygon) const {
  double r = unclip_ratio;
  if (std::isnan(r) || r < 0) r = 0;
  if (r == 0) return 0;
  const Ring ext = linestring_to_points(polygon.exterior, true);
  const double area = std::fabs(shoelace(ext)) / 2.0;
  double length = 0;
  // The ring has to be closed here, or its last edge would be missing from the perimeter and the
  // distance would come out too large.
  for (size_t i = 0; i + 1 < ext.size(); ++i) length += std::hypot(ext[i + 1].x - ext[i].x, ext[i + 1].y - ext[i].y);
  if (length <= kEpsilon) return 0;
  const double d = r * (area / length);
  return d <= kEpsilon ? 0 : d;
}

std::vector<Polygon> DetPolygonUnclipper::unclip_polygon(const Polygon& polygon) const {
  const double d = unclip_distance(polygon);
  if (d == 0) return {polygon};

  // The floor keeps the round join's angle above zero; at zero the tolerance below would vanish
  // too.
  const double param = std::max(static_cast<double>(unclip_join_param), 0.01);
  // Clipper offsets in its own units: 12.5 pixels are 51200.
  const double delta = d * kClipperScale;
  ClipperLib::JoinType join = ClipperLib::jtRound;
  double miter_limit = 2.0, arc_tolerance = 0.25;
  if (unclip_join == 0) {
    join = ClipperLib::jtSquare;
  } else if (unclip_join == 1) {
    join = ClipperLib::jtMiter;
    // Clipper treats a miter limit below 2 as 2, so a small parameter such as 0.1 makes no
    // difference here.
    miter_limit = param;
  } else {
    // Clipper divides a round join into steps of 2·acos(1 − tolerance / delta) radians; this
    // tolerance makes that step exactly `param`.
    arc_tolerance = delta * (1.0 - std::cos(param / 2.0));
  }

  ClipperLib::ClipperOffset offset(miter_limit, arc_tolerance);
  offset.AddPath(to_clipper(linestring_to_points(polygon.exterior, true)), join, ClipperLib::etClosedPolygon);
  ClipperLib::PolyTree tree;
  // Growth can close a bay in the outline into a hole, which the tree keeps under its outer.
  // Polygons from contour_to_polygon have no holes, so unclip_contours takes this branch.
  if (polygon.holes.empty()) {
    offset.Execute(tree, delta);
  } else {
    // The holes keep their outline: cut them out of the grown exterior.
    ClipperLib::Paths grown;
    offset.Execute(grown, delta);
    ClipperLib::Clipper clip;
    clip.AddPaths(grown, ClipperLib::ptSubject, true);
    for (const Ring& h : polygon.holes) clip.AddPath(to_clipper(linestring_to_points(h, false)), ClipperLib::ptClip, true);
    clip.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  }
  std::vector<std::vector<Ring>> shapes;
  collect_shapes(tree, shapes);
  std::vector<Polygon> out;
  for (const auto& shape : shapes)
    if (auto p = shape_to_polygon(shape)) out.push_back(std::move(*p));
  return out;
}

std::vector<Polygon> DetPolygonUnclipper::unclip_contours(const std::vector<Contour>& contours) const {
  std::vector<Polygon> out;
  for (const Contour& c : contours) {
    auto polygon = contour_to_polygon(c);
    if (!polygon) continue;
    // One contour may yield several polygons, and each must reach the minimum area by itself,
    // after growth and with its holes taken off.
    for (Polygon& p : unclip_polygon(*polygon))
      if (static_cast<float>(polygon_area(p)) >= unclip_min_area) out.push_back(std::move(p));
  }
  return out;
}

Ring DetPolygonScaler::scale_line_string(const Ring& ring, uint32_t width, uint32_t height, double factor) const {
  Ring out;
  out.reserve(ring.size() + 1);
  const double m = scale_round_decimals ? std::pow(10.0, static_cast<double>(*scale_round_decimals)) : 1.0;
  for (Coord p : ring) {
    p.x *= factor;
    p.y *= factor;
    // Clamping comes before rounding; the bounds are whole numbers, so rounding to decimals cannot
    // push a point back outside. The far edge itself, x = width, is allowed.
    if (scale_clamp) {
      p.x = std::clamp(p.x, 0.0, static_cast<double>(width));
      p.y = std::clamp(p.y, 0.0, static_cast<double>(height));
    }
    if (scale_round_decimals) {
      p.x = round_half_away(p.x * m) / m;
      p.y = round_half_away(p.y * m) / m;
    }
    out.push_back(p);
  }
  close(out);
  return out;
}

Polygon DetPolygonScaler::scale_polygon(const Polygon& polygon, uint32_t width, uint32_t height, double factor) const {
  Polygon out{scale_line_string(polygon.exterior, width, height, factor), {}};
  for (const Ring& h : polygon.holes) out.holes.push_back(scale_line_string(h, width, height, factor));
  return out;
}

std::vector<Polygon> DetPolygonScaler::scale_polygons(std::vector<Polygon> polygons, uint32_t width, uint32_t height,
                                                      double scale) const {
  // A scale of zero or below cannot be divided by, so the polygons come back in map pixels,
  // neither clamped nor rounded.
  if (scale <= kEpsilon) return polygons;
  const double factor = 1.0 / scale;
  for (Polygon& p : polygons) p = scale_polygon(p, width, height, factor);
  return polygons;
}

}  // namespace deltaread::postprocessing

namespace deltaread::engine {
namespace {

using imaging::saturate_u32;

// The span [lo, hi) of one axis: floor/ceil of the ring's extent, clipped into [0, size].
void axis_span(double mn, double mx, double size, double& lo, double& hi) {
  // An extent of -3.2 to 10.4 on an axis of 100 becomes [0, 11).
  lo = std::max(std::floor(mn), 0.0);
  hi = std::min(std::ceil(mx), size);
  // An empty span is widened to one pixel: 5 to 5 becomes [5, 6). One wholly past the end, such as
  // 150 to 160 on 100, is still empty and takes the last pixel, [99, 100). The negated test also
  // catches NaN.
  if (!(hi > lo)) hi = std::min(lo + 1.0, size);
  if (!(hi > lo)) {
    lo = std::max(size - 1.0, 0.0);
    hi = size;
  }
}

}  // namespace

TextRegion polygon_to_text_region(const postprocessing::Polygon& polygon, uint32_t width, uint32_t height) {
  // A side of 0 counts as 1, so that wu - 1 and hu - 1 below cannot wrap around.
  const double w = std::max(width, 1u), h = std::max(height, 1u);
  // For a ring without points the infinities remain, and axis_span falls back to the last pixel of
  // each axis.
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const auto& p : polygon.exterior) {
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  double x0, x1, y0, y1;
  axis_span(min_x, max_x, w, x0, x1);
  axis_span(min_y, max_y, h, y0, y1);
  const uint32_t wu = static_cast<uint32_t>(w), hu = static_cast<uint32_t>(h);
  TextRegion r;
  r.x = std::min(saturate_u32(x0), wu - 1);
  r.y = std::min(saturate_u32(y0), hu - 1);
  // Sums in 64 bits: a box near the 32-bit limit must not wrap around.
  auto extent = [](double lo, double hi, uint32_t origin, uint32_t size) {
    uint64_t e = std::max<uint32_t>(saturate_u32(std::ceil(hi - lo)), 1u);
    // A box reaching past the edge is cut there: origin 95 with extent 10 on a side of 100 keeps
    // 5.
    if (uint64_t{origin} + e > size) e = size >= origin ? size - origin : 0;
    return static_cast<uint32_t>(std::max<uint64_t>(e, 1));
  };
  r.width = extent(x0, x1, r.x, wu);
  r.height = extent(y0, y1, r.y, hu);
  return r;
}

LineRegion polygon_to_line_region(const postprocessing::Polygon& polygon, uint32_t width, uint32_t height) {
  LineRegion region{polygon_to_text_region(polygon, width, height), std::nullopt};
  std::vector<imaging::PointF> points;
  points.reserve(polygon.exterior.size());
  for (const auto& p : polygon.exterior) points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  auto rect = imaging::min_area_rect(points);
  // The upright box alone is returned when no rectangle fits or a side is under one pixel; the
  // negated tests send NaN sides the same way.
  if (!rect || !(rect->width >= 1.0f) || !(rect->height >= 1.0f)) return region;
  // How far the long side climbs: a line's polygon with a bump (an ascender, a descender) has a
  // minimum-area rectangle turned a little even when the line is straight, and cutting it from
  // its box loses nothing as long as the climb is small beside the line's height.
  const float drift = std::max(rect->width, rect->height) * std::fabs(rect->up.x);
  // For a rectangle of 400 × 40 the limit is a climb of 10 pixels: up.x of 0.02 climbs 8 and keeps
  // the box, 0.03 climbs 12 and sets tilted. The floor of one pixel serves lines under 4 pixels
  // high.
  if (drift >= std::max(1.0f, 0.25f * std::min(rect->width, rect->height))) region.tilted = *rect;
  return region;
}

}  // namespace deltaread::engine
