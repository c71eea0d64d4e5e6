#include "deltaread/preprocessing.hpp"

#include <algorithm>
#include <cmath>

#include "deltaread/debug.hpp"
#include "imaging/geometry.hpp"

namespace deltaread::preprocessing {

using imaging::saturate_u32;

DetTargetSize det_target_size(uint32_t width, uint32_t height, uint32_t limit) {
  const double longest = std::max(width, height);
  if (limit == 0 || static_cast<double>(limit) >= longest) return {width, height, 1.0};
  const double s = static_cast<double>(limit) / longest;
  auto side = [&](uint32_t v) { return saturate_u32(std::max(std::round(v * s), 1.0)); };
  return {side(width), side(height), s};
}

uint32_t pad_to_32(uint32_t v) {
  const uint64_t padded = (uint64_t{v} + 31) / 32 * 32;
  return static_cast<uint32_t>(std::min<uint64_t>(padded, 0xFFFFFFE0u));
}

std::expected<PreprocessedDetInput, DetPreProcessorError> DetPreProcessor::process(const imaging::Image& picture) const {
  if (picture.width == 0 || picture.height == 0)
    return std::unexpected(DetPreProcessorError{"input image dimensions must be positive"});
  const DetTargetSize target = det_target_size(picture.width, picture.height, det_limit_side);
  imaging::Image rgb = (target.width != picture.width || target.height != picture.height)
                           ? imaging::to_rgb8(imaging::resize_lanczos3(picture, target.width, target.height))
                           : imaging::to_rgb8(picture);

  PreprocessedDetInput out;
  out.padded_width = pad_to_32(rgb.width);
  out.padded_height = pad_to_32(rgb.height);
  out.scale = target.scale;
  const size_t plane = static_cast<size_t>(out.padded_width) * out.padded_height;
  out.tensor = nn::Tensor({1, 3, out.padded_height, out.padded_width}, 0.0f);
  for (uint32_t y = 0; y < rgb.height; ++y) {
    const uint8_t* src = rgb.row(y);
    for (uint32_t c = 0; c < 3; ++c) {
      float* dst = out.tensor.data() + c * plane + static_cast<size_t>(y) * out.padded_width;
      for (uint32_t x = 0; x < rgb.width; ++x) dst[x] = static_cast<float>(src[3 * x + c] / 255.0);
    }
  }
  return out;
}

uint32_t RecPreProcessor::target_width(uint32_t region_width, uint32_t region_height) const {
  const float tw = std::round(static_cast<float>(region_width) / static_cast<float>(region_height) *
                              static_cast<float>(rec_height));
  const float capped = std::min(std::max(tw, 1.0f), static_cast<float>(std::max(rec_width_cap, 1u)));
  const uint32_t v = saturate_u32(capped);
  return v == 0 ? 1 : v;
}

std::expected<PreprocessedRecBatch, RecPreProcessorError> RecPreProcessor::process(
    const imaging::Image& picture, const std::vector<postprocessing::TextRegion>& regions) const {
  using Kind = RecPreProcessorError::Kind;
  if (regions.empty())
    return std::unexpected(RecPreProcessorError{Kind::NoRegions, "at least one text region is required for recognition"});
  if (rec_height == 0 || rec_max_width == 0 || rec_width_cap == 0)
    return std::unexpected(RecPreProcessorError{Kind::InvalidConfig, "recognition preprocessor configuration is invalid"});
  if (picture.width == 0 || picture.height == 0)
    return std::unexpected(RecPreProcessorError{Kind::InvalidImageDimensions, "input image dimensions must be positive"});

  // Check every region and work out its width before anything is allocated.
  std::vector<uint32_t> widths;
  widths.reserve(regions.size());
  uint32_t widest = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    const auto& r = regions[i];
    if (r.width == 0 || r.height == 0)
      return std::unexpected(RecPreProcessorError{Kind::ZeroAreaRegion, "text region at index " + std::to_string(i) + " has zero area"});
    if (r.x >= picture.width || r.y >= picture.height || uint64_t{r.x} + r.width > picture.width ||
        uint64_t{r.y} + r.height > picture.height) {
      return std::unexpected(RecPreProcessorError{
          Kind::RegionOutOfBounds, "text region at index " + std::to_string(i) + " (x=" + std::to_string(r.x) +
                                       ", y=" + std::to_string(r.y) + ", w=" + std::to_string(r.width) +
                                       ", h=" + std::to_string(r.height) + ") exceeds image bounds " +
                                       number_pair(picture.width, picture.height)});
    }
    widths.push_back(target_width(r.width, r.height));
    widest = std::max(widest, widths.back());
  }
  const uint32_t batch_width = std::max<uint32_t>(rec_max_width, (widest + kRecWidthStep - 1) / kRecWidthStep * kRecWidthStep);

  const uint32_t h = rec_height;
  const size_t plane = static_cast<size_t>(h) * batch_width;
  PreprocessedRecBatch out;
  out.batch_width = batch_width;
  out.widths = widths;
  out.tensor = nn::Tensor::uninitialized({static_cast<int64_t>(regions.size()), 3, h, batch_width});
  for (int c = 0; c < 3; ++c) {
    const bool flat = rec_std[c] == 0.0f;
    const float fill = flat ? 0.0f : (rec_pad_value[c] - rec_mean[c]) / rec_std[c];
    for (size_t i = 0; i < regions.size(); ++i)
      std::fill_n(out.tensor.data() + (i * 3 + c) * plane, plane, fill);
  }
  for (size_t i = 0; i < regions.size(); ++i) {
    const auto& r = regions[i];
    const uint32_t tw = widths[i];
    imaging::Image crop = imaging::to_rgb8(imaging::resize_lanczos3(imaging::crop(picture, r.x, r.y, r.width, r.height), tw, h));
    for (uint32_t c = 0; c < 3; ++c) {
      float* dst = out.tensor.data() + (i * 3 + c) * plane;
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = crop.row(y);
        float* row = dst + static_cast<size_t>(y) * batch_width;
        for (uint32_t x = 0; x < tw; ++x)
          row[x] = rec_std[c] == 0.0f ? 0.0f : (static_cast<float>(src[3 * x + c] / 255.0) - rec_mean[c]) / rec_std[c];
      }
    }
  }
  return out;
}

}  // namespace deltaread::preprocessing
