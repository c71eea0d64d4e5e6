// Inputs of the two models: the detector's padded picture tensor and the recogniser's batch of
// text-line crops.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "deltaread/postprocessing.hpp"
#include "deltaread/tensor.hpp"
#include "imaging/imaging.hpp"

namespace deltaread::preprocessing {

struct PreprocessedDetInput {
  nn::Tensor tensor;  // [1, 3, Hp, Wp], RGB / 255, zero padding right and bottom
  uint32_t padded_width = 0;
  uint32_t padded_height = 0;
  double scale = 1.0;  // factor by which the picture was shrunk
};

struct DetPreProcessorError {
  std::string message;
};

// The size a w × h picture is shrunk to so that its longer side is at most `limit` (0 = no
// limit), each side rounded half away from zero and at least 1, and the factor used.
struct DetTargetSize {
  uint32_t width, height;
  double scale;
};
DetTargetSize det_target_size(uint32_t width, uint32_t height, uint32_t limit);
uint32_t pad_to_32(uint32_t v);

struct DetPreProcessor {
  uint32_t det_limit_side = 960;

  std::expected<PreprocessedDetInput, DetPreProcessorError> process(const imaging::Image& picture) const;
};

struct PreprocessedRecBatch {
  nn::Tensor tensor;            // [N, 3, H, batch_width]
  std::vector<uint32_t> widths;  // resized width of every crop, in region order
  uint32_t batch_width = 0;
};

struct RecPreProcessorError {
  enum class Kind { NoRegions, InvalidImageDimensions, InvalidConfig, ZeroAreaRegion, RegionOutOfBounds };
  Kind kind;
  std::string message;
};

// Batch widths are multiples of this. Every distinct width is a plan of its own in the
// recogniser's cache, so the step keeps the number of widths a page meets small; padding a crop
// further changes what the recogniser reads (a coarser step that keeps the padding under a fifth
// of the width read more characters and words wrong). A crop reads the same in a batch as alone
// because a batch only holds crops of one padded width.
inline constexpr uint32_t kRecWidthStep = 64;

// Every crop is scaled to height `rec_height` at its natural width round(w / h · height), up to
// `rec_width_cap` columns (only longer lines are squeezed), as 8-bit RGB. A batch is as wide as
// its widest crop rounded up to a multiple of kRecWidthStep, and at least `rec_max_width`;
// crops sit at the left edge, the columns right of each filled with the colour of its own edge
// (imaging::border_colour): the line goes on as empty ground, where a black fill reads as an
// edge of ink.
struct RecPreProcessor {
  uint32_t rec_height = 48;
  uint32_t rec_max_width = 320;
  uint32_t rec_width_cap = 4096;
  std::array<float, 3> rec_mean{0.5f, 0.5f, 0.5f};
  std::array<float, 3> rec_std{0.5f, 0.5f, 0.5f};

  // The width a region is resized to.
  uint32_t target_width(uint32_t region_width, uint32_t region_height) const;
  // The width of a batch whose widest crop is `widest` columns.
  uint32_t batch_width(uint32_t widest) const;

  // Checks the regions and cuts each out at the recogniser's height: a tilted region along its
  // rotated rectangle, any other from its box.
  std::expected<std::vector<imaging::Image>, RecPreProcessorError> cut(
      const imaging::Image& picture, const std::vector<engine::LineRegion>& regions) const;
  // The batch of these crops (each rec_height high, at most the batch's width) in this order.
  PreprocessedRecBatch pack(const std::vector<const imaging::Image*>& crops) const;
  // cut and pack of boxes in one batch.
  std::expected<PreprocessedRecBatch, RecPreProcessorError> process(
      const imaging::Image& picture, const std::vector<postprocessing::TextRegion>& regions) const;
};

// The crops of a page grouped into batches for the recogniser: indices into `widths`, ordered
// by width (ties in index order); each batch holds at most `batch_size` crops, all of one batch
// width.
std::vector<std::vector<size_t>> plan_batches(const RecPreProcessor& pre, const std::vector<uint32_t>& widths,
                                              size_t batch_size);

}  // namespace deltaread::preprocessing
