// The engine's own image work on float tensors (the prepared page, line crops and batches):
// padding, bilinear resizing and cropping of the last two axes. Row-major; the last axis is
// contiguous.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "nn/nn.hpp"

namespace zeln {

using Shape = nn::Shape;
using FloatTensor = nn::Tensor;

// Pads the last two axes of a tensor of rank ≥ 2 with `value`: `bottom` rows after the last row
// and `right` columns after the last column.
std::expected<FloatTensor, std::string> pad_bottom_right(const FloatTensor& t, int64_t bottom, int64_t right,
                                                         float value);

// Bilinear resize of the last two axes to (height, width) with half-pixel coordinate mapping:
// source coordinate = (destination + 0.5) / scale − 0.5, clamped to the source, where
// scale = destination size / source size in 32-bit float.
std::expected<FloatTensor, std::string> resize_bilinear(const FloatTensor& t, int64_t height, int64_t width);

// The pixels of `resize_bilinear(t, height, width)` above `threshold` as 255, the others 0, for a
// tensor of one plane, without making the resized map.
std::expected<std::vector<uint8_t>, std::string> mask_resized(const FloatTensor& t, int64_t height, int64_t width,
                                                              float threshold);

// Rows [0, rows) and columns [0, cols) of the last two axes, everything of the leading axes.
std::expected<FloatTensor, std::string> crop_top_left(const FloatTensor& t, int64_t rows, int64_t cols);

}  // namespace zeln
