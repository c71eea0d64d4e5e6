// Word detection: a network gives every pixel a text probability; pixels above the threshold
// form a mask whose outermost blobs become slightly grown rotated rectangles.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "imaging/geometry.hpp"
#include "nn/nn.hpp"
#include "zeln/tensor.hpp"

namespace zeln::detection {

using WordRect = imaging::RotatedRect;

// Runs the model on one [1, 1, H_in, W_in] tensor and returns its first output.
using PixelRunner = std::function<std::expected<FloatTensor, std::string>(const FloatTensor& input)>;

// The probability map [H, W] of a [1, H, W] page for a model that declares `input_shape`:
// pad at the bottom and right with −0.5 up to the model size, resize to it when still
// different, run, remove the padding from the output and resize back to the page size.
std::expected<FloatTensor, std::string> detect_pixels(const FloatTensor& image, const std::vector<nn::Dim>& input_shape,
                                                      const PixelRunner& run);

// The pixels of `detect_pixels` above `threshold` (255) and the others (0), row by row, made
// without the page-sized probability map.
std::expected<std::vector<uint8_t>, std::string> detect_mask(const FloatTensor& image,
                                                             const std::vector<nn::Dim>& input_shape,
                                                             const PixelRunner& run, float threshold);

// Rectangles of the outermost blobs of prob > threshold, grown by 3 on every side, kept when
// their area is at least `min_area`; in the order the blobs are met scanning row by row.
std::vector<WordRect> words_from_probability(const FloatTensor& prob, float threshold, float min_area);
// The same for a mask of `cols` × `rows` pixels whose blobs are its non-zero ones.
std::vector<WordRect> words_from_mask(const std::vector<uint8_t>& mask, uint32_t cols, uint32_t rows, float min_area);

class TextDetector {
 public:
  static std::expected<TextDetector, std::string> from_model(nn::Model model, float min_area, float text_threshold);

  std::expected<FloatTensor, std::string> detect_text_pixels(const FloatTensor& image, bool debug) const;
  std::expected<std::vector<WordRect>, std::string> detect_words(const FloatTensor& image, bool debug) const;
  // Makes the plan for the model's input size and runs it once, so that the first page finds it
  // ready.
  std::expected<void, std::string> warm_up() const;

  float min_area() const { return min_area_; }
  float text_threshold() const { return text_threshold_; }

 private:
  PixelRunner runner(bool debug) const;
  TextDetector(nn::Model model, std::vector<nn::Dim> shape, std::string input, float min_area, float threshold)
      : session_(std::move(model), kPlans),
        input_shape_(std::move(shape)),
        input_(std::move(input)),
        min_area_(min_area),
        text_threshold_(threshold) {}
  // Plans by input size: pages of a few sizes come again and again.
  static constexpr size_t kPlans = 2;
  nn::Session session_;
  std::vector<nn::Dim> input_shape_;
  std::string input_;
  float min_area_, text_threshold_;
};

}  // namespace zeln::detection
