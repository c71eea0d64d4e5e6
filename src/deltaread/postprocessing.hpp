// From the detector's probability map to text regions: binarise and trace every border, grow
// each border polygon outward by a distance that follows from its area and perimeter, map the
// polygons back into picture coordinates, and reduce each to an integer box.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "deltaread/tensor.hpp"
#include "imaging/geometry.hpp"

namespace deltaread::postprocessing {

using Point = imaging::PointI;
using Contour = imaging::Contour;  // border pixels in tracing order

using Coord = imaging::PointD;
using Ring = std::vector<Coord>;  // closed: the last point equals the first

struct Polygon {
  Ring exterior;
  std::vector<Ring> holes;
};

// A box in picture pixels, inside the picture and at least 1 × 1.
struct TextRegion {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const TextRegion&) const = default;
};

struct DetPostProcessorError {
  enum class Kind { EmptyMap, ImageCreation };
  Kind kind;
  std::string message;
};

using imaging::shoelace;

struct DetPostProcessor {
  float det_threshold = 0.3f;
  float det_min_area = 10.0f;

  std::expected<std::vector<Contour>, DetPostProcessorError> process_probability_map(const nn::Tensor& map) const;
};

std::optional<Polygon> contour_to_polygon(const Contour& contour);
Ring linestring_to_points(const Ring& ring, bool outer);
Ring points_to_coords(const Ring& points);
std::optional<Polygon> shape_to_polygon(const std::vector<Ring>& shape);

struct DetPolygonUnclipper {
  uint32_t unclip_join = 2;  // 0 bevel, 1 miter, 2 or more round
  float unclip_join_param = 0.1f;
  float unclip_ratio = 1.5f;
  float unclip_min_area = 25.0f;

  // The grow distance d = ratio · area / perimeter of the oriented exterior; 0 when the polygon
  // stays as it is.
  double unclip_distance(const Polygon& polygon) const;
  std::vector<Polygon> unclip_polygon(const Polygon& polygon) const;
  // contour_to_polygon, unclip_polygon and the area filter, contour by contour.
  std::vector<Polygon> unclip_contours(const std::vector<Contour>& contours) const;
};

struct DetPolygonScaler {
  std::optional<uint32_t> scale_round_decimals = 2;
  bool scale_clamp = true;

  std::vector<Polygon> scale_polygons(std::vector<Polygon> polygons, uint32_t width, uint32_t height,
                                      double scale) const;
  Polygon scale_polygon(const Polygon& polygon, uint32_t width, uint32_t height, double factor) const;
  Ring scale_line_string(const Ring& ring, uint32_t width, uint32_t height, double factor) const;
};

}  // namespace deltaread::postprocessing

namespace deltaread::engine {
using postprocessing::TextRegion;
// The integer box of the polygon's exterior, clipped into a width × height picture.
TextRegion polygon_to_text_region(const postprocessing::Polygon& polygon, uint32_t width, uint32_t height);

// Where the recogniser reads a polygon: its box, and for a tilted polygon the minimum-area
// rectangle of its exterior, cut out upright instead of the box. A polygon counts as tilted when
// that rectangle's longer side climbs by a pixel and by a quarter of its shorter side or more;
// any other is read from its box.
struct LineRegion {
  TextRegion box;
  std::optional<imaging::RotatedRect> tilted;
};
LineRegion polygon_to_line_region(const postprocessing::Polygon& polygon, uint32_t width, uint32_t height);
}  // namespace deltaread::engine
