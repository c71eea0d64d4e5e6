// Small dense float tensors for the engine's own image work: the prepared page, line crops and
// batches. Row-major; the last axis is contiguous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace zeln {

using Shape = std::vector<int64_t>;

struct FloatTensor {
  Shape shape;
  std::vector<float> data;

  FloatTensor() = default;
  FloatTensor(Shape s, float fill);
  FloatTensor(Shape s, std::vector<float> values);

  int64_t dim(size_t axis) const { return shape.at(axis); }
  size_t rank() const { return shape.size(); }
  // Number of elements a shape holds (1 for rank 0).
  static int64_t count(const Shape& s);
};

// Pads the last two axes of a tensor of rank ≥ 2 with `value`: `bottom` rows after the last row
// and `right` columns after the last column.
std::expected<FloatTensor, std::string> pad_bottom_right(const FloatTensor& t, int64_t bottom, int64_t right,
                                                         float value);

// Bilinear resize of the last two axes to (height, width) with half-pixel coordinate mapping:
// source coordinate = (destination + 0.5) / scale − 0.5, clamped to the source, where
// scale = destination size / source size in 32-bit float.
std::expected<FloatTensor, std::string> resize_bilinear(const FloatTensor& t, int64_t height, int64_t width);

// Rows [0, rows) and columns [0, cols) of the last two axes, everything of the leading axes.
std::expected<FloatTensor, std::string> crop_top_left(const FloatTensor& t, int64_t rows, int64_t cols);

}  // namespace zeln
