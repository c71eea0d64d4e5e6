// The image view handed to the engine and its conversion into the greyscale page that every
// later stage reads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

#include "zeln/tensor.hpp"

namespace zeln::preprocess {

enum class DimOrder { HWC, CHW };

struct ImageSourceError {
  std::string message;
};

// A borrowed, read-only view of 8-bit or float samples; shape and strides are in samples.
class ImageSource {
 public:
  // Packed 8-bit rows of 1, 3 or 4 channels; the data is not copied.
  static std::expected<ImageSource, ImageSourceError> from_bytes(std::span<const uint8_t> data, uint32_t width,
                                                                 uint32_t height);
  ImageSource(std::span<const uint8_t> data, std::array<size_t, 3> shape, std::array<size_t, 3> strides, DimOrder order)
      : data_(data), shape_(shape), strides_(strides), order_(order) {}
  ImageSource(std::span<const float> data, std::array<size_t, 3> shape, std::array<size_t, 3> strides, DimOrder order)
      : data_(data), shape_(shape), strides_(strides), order_(order) {}

  const std::array<size_t, 3>& shape() const { return shape_; }
  const std::array<size_t, 3>& strides() const { return strides_; }
  DimOrder order() const { return order_; }
  const std::variant<std::span<const uint8_t>, std::span<const float>>& data() const { return data_; }

 private:
  std::variant<std::span<const uint8_t>, std::span<const float>> data_;
  std::array<size_t, 3> shape_;
  std::array<size_t, 3> strides_;
  DimOrder order_;
};

// [1, H, W] greyscale, −0.5 for black and about 0.5 for white 8-bit samples. A channel count
// other than 1, 3 or 4 gives "expected greyscale, RGB or RGBA input image".
std::expected<FloatTensor, std::string> prepare_image(const ImageSource& image);

}  // namespace zeln::preprocess
