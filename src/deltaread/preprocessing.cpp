/*
 * Turns pictures into the float tensors that the detector and the recogniser take. The detector
 * path shrinks the whole picture if its longer side exceeds the limit, pads it to multiples of 32
 * and returns the shrink factor with the tensor. The recogniser path has separate steps: cut
 * validates the regions and yields crops of one height, plan_batches groups crops by width, and
 * pack lays chosen crops into one tensor. plan_batches and pack both rely on batch_width, so a
 * planned group gets the tensor width it was grouped by. process chains cut and pack for plain
 * boxes, putting them all in a single batch.
 */
#include "deltaread/preprocessing.hpp"

#include <algorithm>
#include <cmath>

#include "deltaread/debug.hpp"
#include "imaging/geometry.hpp"

namespace deltaread::preprocessing {

using imaging::saturate_u32;

DetTargetSize det_target_size(uint32_t width, uint32_t height, uint32_t limit) {
  const double longest = std::max(width, height);
  // Pictures are never enlarged: a limit at or above the longer side keeps the size and returns
  // factor 1.
  if (limit == 0 || static_cast<double>(limit) >= longest) return {width, height, 1.0};
  const double s = static_cast<double>(limit) / longest;
  // The floor of 1 keeps very thin pictures from vanishing: 4000 × 1 with limit 960 gives s =
  // 0.24, and the short side would round to 0.
  auto side = [&](uint32_t v) { return saturate_u32(std::max(std::round(v * s), 1.0)); };
  return {side(width), side(height), s};
}

uint32_t pad_to_32(uint32_t v) {
  // The sum is done in 64 bits because v + 31 could wrap in 32. For example 33 becomes 64 / 32 *
  // 32 = 64, while 32 and 0 stay as they are. The cap is the largest multiple of 32 that fits the
  // return type.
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
  // The zero fill is the padding itself: the loops below write only the area the picture covers.
  out.tensor = nn::Tensor({1, 3, out.padded_height, out.padded_width}, 0.0f);
  for (uint32_t y = 0; y < rgb.height; ++y) {
    const uint8_t* src = rgb.row(y);
    for (uint32_t c = 0; c < 3; ++c) {
      // The source interleaves its three channels, while the tensor holds one whole plane per
      // channel. Rows step by the padded width, not the picture's.
      float* dst = out.tensor.data() + c * plane + static_cast<size_t>(y) * out.padded_width;
      for (uint32_t x = 0; x < rgb.width; ++x) dst[x] = static_cast<float>(src[3 * x + c] / 255.0);
    }
  }
  return out;
}

uint32_t RecPreProcessor::target_width(uint32_t region_width, uint32_t region_height) const {
  // The height must not be 0, as it is the divisor; cut makes sure of that before calling. A 100 ×
  // 20 region at rec_height 48 gives 240 columns.
  const float tw = std::round(static_cast<float>(region_width) / static_cast<float>(region_height) *
                              static_cast<float>(rec_height));
  const float capped = std::min(std::max(tw, 1.0f), static_cast<float>(std::max(rec_width_cap, 1u)));
  const uint32_t v = saturate_u32(capped);
  return v == 0 ? 1 : v;
}

uint32_t RecPreProcessor::batch_width(uint32_t widest) const {
  // With the default settings, 321 columns round up to 384, while 100 round to 128 and are then
  // raised to 320. rec_max_width thus acts as a lower bound here, and it is not rounded to the
  // step itself.
  const uint64_t rounded = (uint64_t{widest} + kRecWidthStep - 1) / kRecWidthStep * kRecWidthStep;
  return std::max<uint32_t>(rec_max_width, static_cast<uint32_t>(std::min<uint64_t>(rounded, 0xFFFFFFC0u)));
}

namespace {

// A tilted region's rectangle as it is read: upright, and turned a quarter anticlockwise when it
// is at least one and a half times as tall as wide (a column of text read top to bottom).
imaging::RotatedRect reading_rect(imaging::RotatedRect r) {
  // Swapping the sides has to go with turning the up vector: up (0, -1) becomes (1, 0), so what
  // was the right-hand side is read as the top. A 20 × 30 rectangle just meets the ratio and
  // becomes 30 × 20.
  if (r.height >= 1.5f * r.width) r = {r.centre, {-r.up.y, r.up.x}, r.height, r.width};
  return r;
}

}  // namespace

std::expected<std::vector<imaging::Image>, RecPreProcessorError> RecPreProcessor::cut(
    const imaging::Image& picture, const std::vector<engine::LineRegion>& regions) const {
  using Kind = RecPreProcessorError::Kind;
  if (regions.empty())
    return std::unexpected(RecPreProcessorError{Kind::NoRegions, "at least one text region is required for recognition"});
  if (rec_height == 0 || rec_max_width == 0 || rec_width_cap == 0)
    return std::unexpected(RecPreProcessorError{Kind::InvalidConfig, "recognition preprocessor configuration is invalid"});
  if (picture.width == 0 || picture.height == 0)
    return std::unexpected(RecPreProcessorError{Kind::InvalidImageDimensions, "input image dimensions must be positive"});

  // Every region is checked before anything is cut.
  for (size_t i = 0; i < regions.size(); ++i) {
    // The box is checked for tilted regions too, although their pixels are then taken from the
    // rectangle.
    const auto& r = regions[i].box;
    if (r.width == 0 || r.height == 0)
      return std::unexpected(RecPreProcessorError{Kind::ZeroAreaRegion, "text region at index " + std::to_string(i) + " has zero area"});
    // The sums are widened to 64 bits so that a large x plus width cannot wrap round and pass as
    // inside the picture.
    if (r.x >= picture.width || r.y >= picture.height || uint64_t{r.x} + r.width > picture.width ||
        uint64_t{r.y} + r.height > picture.height) {
      return std::unexpected(RecPreProcessorError{
          Kind::RegionOutOfBounds, "text region at index " + std::to_string(i) + " (x=" + std::to_string(r.x) +
                                       ", y=" + std::to_string(r.y) + ", w=" + std::to_string(r.width) +
                                       ", h=" + std::to_string(r.height) + ") exceeds image bounds " +
                                       number_pair(picture.width, picture.height)});
    }
  }
  std::vector<imaging::Image> crops;
  crops.reserve(regions.size());
  for (const auto& region : regions) {
    imaging::Image cut;
    if (region.tilted) {
      const imaging::RotatedRect rect = reading_rect(*region.tilted);
      // Sides are rounded to at least 1 pixel, which also keeps target_width from dividing by a
      // zero height.
      cut = imaging::warp_rotated_rect(picture, rect, saturate_u32(std::max(std::round(rect.width), 1.0f)),
                                       saturate_u32(std::max(std::round(rect.height), 1.0f)));
    } else {
      const auto& r = region.box;
      cut = imaging::crop(picture, r.x, r.y, r.width, r.height);
    }
    // One crop is added per region, in order, so a crop's index is its region's index.
    crops.push_back(imaging::to_rgb8(imaging::resize_lanczos3(cut, target_width(cut.width, cut.height), rec_height)));
  }
  return crops;
}

PreprocessedRecBatch RecPreProcessor::pack(const std::vector<const imaging::Image*>& crops) const {
  uint32_t widest = 0;
  for (const imaging::Image* c : crops) widest = std::max(widest, c->width);
  const uint32_t h = rec_height, bw = batch_width(widest);
  const size_t plane = static_cast<size_t>(h) * bw;
  PreprocessedRecBatch out;
  out.batch_width = bw;
  // Leaving the memory unset is sound only because fill_n below writes every channel plane in full
  // before the pixels go in.
  out.tensor = nn::Tensor::uninitialized({static_cast<int64_t>(crops.size()), 3, h, bw});
  for (size_t i = 0; i < crops.size(); ++i) {
    const imaging::Image& crop = *crops[i];
    const uint32_t tw = std::min(crop.width, bw);
    out.widths.push_back(tw);
    const std::vector<uint8_t> ground = imaging::border_colour(crop);
    for (uint32_t c = 0; c < 3; ++c) {
      const bool flat = rec_std[c] == 0.0f;
      // Without a three-channel edge colour the padding falls back to black, before normalisation.
      const float pad = ground.size() == 3 ? static_cast<float>(ground[c] / 255.0) : 0.0f;
      // The padding goes through the same normalisation as the pixels, so it matches them: with
      // mean and std 0.5, 255 becomes 1 and 0 becomes -1. A channel whose std is 0 is written as 0
      // throughout, which avoids the division.
      const float fill = flat ? 0.0f : (pad - rec_mean[c]) / rec_std[c];
      float* dst = out.tensor.data() + (i * 3 + c) * plane;
      std::fill_n(dst, plane, fill);
      for (uint32_t y = 0; y < std::min(h, crop.height); ++y) {
        const uint8_t* src = crop.row(y);
        float* row = dst + static_cast<size_t>(y) * bw;
        for (uint32_t x = 0; x < tw; ++x)
          row[x] = flat ? 0.0f : (static_cast<float>(src[3 * x + c] / 255.0) - rec_mean[c]) / rec_std[c];
      }
    }
  }
  return out;
}

std::expected<PreprocessedRecBatch, RecPreProcessorError> RecPreProcessor::process(
    const imaging::Image& picture, const std::vector<postprocessing::TextRegion>& regions) const {
  std::vector<engine::LineRegion> lines;
  lines.reserve(regions.size());
  for (const auto& r : regions) lines.push_back({r, std::nullopt});
  auto crops = cut(picture, lines);
  if (!crops) return std::unexpected(crops.error());
  std::vector<const imaging::Image*> all;
  // The pointers refer into crops, which must stay alive and unchanged until pack returns.
  for (const auto& c : *crops) all.push_back(&c);
  return pack(all);
}

std::vector<std::vector<size_t>> plan_batches(const RecPreProcessor& pre, const std::vector<uint32_t>& widths,
                                              size_t batch_size) {
  std::vector<size_t> order(widths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return widths[a] < widths[b]; });
  std::vector<std::vector<size_t>> batches;
  for (size_t i : order) {
    // Comparing with the batch's first crop is enough, because batch_width never falls as the
    // width grows and the indices are sorted by width. With default settings and batch size 2,
    // widths 500, 100, 310 give {1, 2} at 320 columns and {0} at 512. A batch size of 0 counts as
    // 1.
    if (batches.empty() || batches.back().size() >= std::max<size_t>(batch_size, 1) ||
        pre.batch_width(widths[batches.back().front()]) != pre.batch_width(widths[i]))
      batches.emplace_back();
    batches.back().push_back(i);
  }
  return batches;
}

}  // namespace deltaread::preprocessing
