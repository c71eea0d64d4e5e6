/*
 * Wraps raw samples in a view that carries shape, strides and axis order, then folds that view
 * into one greyscale plane. The conversion reads samples through the strides alone, so interleaved
 * and planar layouts share one loop. The view borrows its samples, so they must outlive the
 * conversion.
 */
#include "zeln/preprocess.hpp"

#include <oneapi/tbb/parallel_for.h>

namespace zeln::preprocess {

std::expected<ImageSource, ImageSourceError> ImageSource::from_bytes(std::span<const uint8_t> data, uint32_t width,
                                                                     uint32_t height) {
  // The pixel count is a 32-bit value; wrap-around is harmless here because the length checks
  // below only accept data that matches it exactly.
  const uint32_t n = width * height;
  // Also catches a product that wraps to 0, such as 65536 × 65536, before the modulo below would
  // divide by it.
  if (n == 0) return std::unexpected(ImageSourceError{"channel count is not 1, 3 or 4"});
  if (data.size() % n != 0)
    return std::unexpected(ImageSourceError{"data length is not a multiple of `width * height`"});
  const size_t channels = data.size() / n;
  if (channels != 1 && channels != 3 && channels != 4)
    return std::unexpected(ImageSourceError{"channel count is not 1, 3 or 4"});
  // 65537 × 65536 wraps to 65536, so 65536 bytes would pass above as one channel; the 64-bit
  // product exposes the mismatch.
  if (static_cast<uint64_t>(width) * height != n)
    return std::unexpected(ImageSourceError{"data length is not a multiple of `width * height`"});
  return ImageSource(data, {height, width, channels}, {static_cast<size_t>(width) * channels, channels, 1},
                     DimOrder::HWC);
}

std::expected<FloatTensor, std::string> prepare_image(const ImageSource& image) {
  const auto& s = image.shape();
  const auto& st = image.strides();
  const bool chw = image.order() == DimOrder::CHW;
  const size_t channels = chw ? s[0] : s[2];
  const size_t h = chw ? s[1] : s[0];
  const size_t w = chw ? s[2] : s[1];
  const size_t cs = chw ? st[0] : st[2], ys = chw ? st[1] : st[0], xs = chw ? st[2] : st[1];
  if (channels != 1 && channels != 3 && channels != 4)
    return std::unexpected(std::string("expected greyscale, RGB or RGBA input image"));
  const float grey[1] = {1.0f};
  const float rgb[3] = {0.299f, 0.587f, 0.114f};
  const float* weights = channels == 1 ? grey : rgb;
  const size_t used = channels == 1 ? 1 : 3;  // a fourth (alpha) channel is ignored

  FloatTensor out({1, static_cast<int64_t>(h), static_cast<int64_t>(w)}, 0.0f);
  std::visit(
      [&](const auto& samples) {
        using T = std::remove_cvref_t<decltype(samples[0])>;
        // Each task writes its own row of `out`, so no locking is needed.
        tbb::parallel_for(size_t{0}, h, [&](size_t y) {
          for (size_t x = 0; x < w; ++x) {
            // Starting at −0.5 centres the range: the weights add up to 1, so white bytes end near
            // 0.5.
            float v = -0.5f;
            for (size_t c = 0; c < used; ++c) {
              const T sample = samples[y * ys + x * xs + c * cs];
              // Only bytes are divided by 255; float samples are weighted as they come.
              if constexpr (std::is_same_v<T, uint8_t>)
                v += (static_cast<float>(sample) / 255.0f) * weights[c];
              else
                v += sample * weights[c];
            }
            out.data()[y * w + x] = v;
          }
        });
      },
      image.data());
  return out;
}

}  // namespace zeln::preprocess
