/*
 * Pads, resizes, thresholds and crops the last two axes of float tensors, treating the leading
 * axes as a stack of planes. Each public function first has planes_of check the tensor, then works
 * with raw row offsets that rely on that check. Both resizing functions compute source positions
 * and weights once per axis and share one sampling loop, which hands its values to a callback. Bad
 * input comes back as an error string.
 */
#include "zeln/tensor.hpp"

#include <algorithm>
#include <cmath>

#include <oneapi/tbb/parallel_for.h>

#include "zeln/strings.hpp"

namespace zeln {

namespace {

// A tensor of any rank from 2 up seen as a stack: [2, 3, 4, 5] is 6 planes of 4 rows by 5 columns,
// and a plain [4, 5] is one plane.
struct Planes {
  int64_t planes, rows, cols;
};

std::expected<Planes, std::string> planes_of(const FloatTensor& t) {
  if (t.rank() < 2) return std::unexpected(str("expected at least 2 dims but tensor has ", t.rank()));
  for (int64_t d : t.shape())
    if (d < 0) return std::unexpected(std::string("tensor has a negative dimension"));
  int64_t rows = t.shape()[t.rank() - 2], cols = t.shape()[t.rank() - 1];
  int64_t planes = 1;
  for (size_t i = 0; i + 2 < t.rank(); ++i) planes *= t.shape()[i];
  // The pointer arithmetic in the callers has no bounds checks of its own, so the data length must
  // agree with the shape here.
  if (static_cast<int64_t>(t.values().size()) != planes * rows * cols)
    return std::unexpected(std::string("tensor data does not match its shape"));
  return Planes{planes, rows, cols};
}

Shape with_last_two(const Shape& s, int64_t rows, int64_t cols) {
  Shape out = s;
  out[out.size() - 2] = rows;
  out[out.size() - 1] = cols;
  return out;
}

}  // namespace

std::expected<FloatTensor, std::string> pad_bottom_right(const FloatTensor& t, int64_t bottom, int64_t right,
                                                         float value) {
  auto p = planes_of(t);
  if (!p) return std::unexpected(p.error());
  if (bottom < 0 || right < 0) return std::unexpected(std::string("negative padding"));
  const int64_t rows = p->rows + bottom, cols = p->cols + right;
  FloatTensor out(with_last_two(t.shape(), rows, cols), value);
  // The new tensor is already filled with the padding value, so only source rows are copied.
  // Padding 2x3 to 3x5 moves row 1 from offset 3 to offset 5.
  for (int64_t k = 0; k < p->planes; ++k)
    for (int64_t y = 0; y < p->rows; ++y) {
      const float* src = t.data() + (k * p->rows + y) * p->cols;
      std::copy(src, src + p->cols, out.data() + (k * rows + y) * cols);
    }
  return out;
}

namespace {

// Source taps of one destination coordinate along one axis.
struct Tap {
  int64_t i0, i1;
  float w0, w1;
};

// Needs `in` of at least 1: with 0 the scale would divide by zero and the clamp's upper bound
// would fall below its lower one. Callers turn empty sources away first.
std::vector<Tap> taps(int64_t in, int64_t out) {
  std::vector<Tap> result(static_cast<size_t>(out));
  const float scale = static_cast<float>(out) / static_cast<float>(in);
  for (int64_t o = 0; o < out; ++o) {
    // From 4 to 8 the scale is 2: destination 0 maps to -0.25 and is clamped to 0, destination 1
    // maps to 0.25 and takes 0.75 of pixel 0 and 0.25 of pixel 1.
    float x = (static_cast<float>(o) + 0.5f) / scale - 0.5f;
    x = std::clamp(x, 0.0f, static_cast<float>(in - 1));
    const int64_t i0 = static_cast<int64_t>(std::floor(x));
    // On the last source pixel both taps name the same index, so nothing past the end is read.
    const int64_t i1 = std::min(i0 + 1, in - 1);
    const float f = x - static_cast<float>(i0);
    result[static_cast<size_t>(o)] = Tap{i0, i1, 1.0f - f, f};
  }
  return result;
}

// Every destination pixel of a bilinear resize of one plane, row by row, given to `put(y, x, v)`;
// rows are spread over the cores when the plane is large enough to pay for it.
template <typename Put>
void resample_plane(const float* src, int64_t cols, const std::vector<Tap>& ty, const std::vector<Tap>& tx, Put&& put) {
  const auto height = static_cast<int64_t>(ty.size()), width = static_cast<int64_t>(tx.size());
  auto row = [&](int64_t y) {
    const Tap& a = ty[static_cast<size_t>(y)];
    const float* r0 = src + a.i0 * cols;
    const float* r1 = src + a.i1 * cols;
    for (int64_t x = 0; x < width; ++x) {
      const Tap& b = tx[static_cast<size_t>(x)];
      put(y, x, a.w0 * b.w0 * r0[b.i0] + a.w0 * b.w1 * r0[b.i1] + a.w1 * b.w0 * r1[b.i0] + a.w1 * b.w1 * r1[b.i1]);
    }
  };
  // The limit is 262144 pixels: a 512x512 target already runs in parallel, a 511x512 one stays on
  // the calling thread.
  if (height * width < (int64_t{1} << 18)) {
    for (int64_t y = 0; y < height; ++y) row(y);
    return;
  }
  // `put` is then called from several threads at once, so it may write only to the element
  // belonging to its own (y, x) and must not touch shared state.
  tbb::parallel_for(int64_t{0}, height, row);
}

}  // namespace

std::expected<FloatTensor, std::string> resize_bilinear(const FloatTensor& t, int64_t height, int64_t width) {
  auto p = planes_of(t);
  if (!p) return std::unexpected(p.error());
  if (height < 0 || width < 0) return std::unexpected(std::string("negative resize target"));
  FloatTensor out(with_last_two(t.shape(), height, width), 0.0f);
  // Settled before the source is looked at, so resizing an empty image to an empty target
  // succeeds, while the check below refuses a target with pixels.
  if (height == 0 || width == 0 || p->planes == 0) return out;
  if (p->rows == 0 || p->cols == 0)
    return std::unexpected(str("cannot resize an empty ", p->rows, "x", p->cols, " image to ", height, "x", width));
  // The taps depend only on the sizes, so one pair of tables serves each plane.
  const auto ty = taps(p->rows, height), tx = taps(p->cols, width);
  for (int64_t k = 0; k < p->planes; ++k) {
    float* dst = out.data() + k * height * width;
    resample_plane(t.data() + k * p->rows * p->cols, p->cols, ty, tx,
                   [&](int64_t y, int64_t x, float v) { dst[y * width + x] = v; });
  }
  return out;
}

std::expected<std::vector<uint8_t>, std::string> mask_resized(const FloatTensor& t, int64_t height, int64_t width,
                                                              float threshold) {
  auto p = planes_of(t);
  if (!p) return std::unexpected(p.error());
  if (p->planes != 1) return std::unexpected(str("expected one plane to mask but the tensor has ", p->planes));
  if (height < 0 || width < 0) return std::unexpected(std::string("negative resize target"));
  std::vector<uint8_t> mask(static_cast<size_t>(height * width));
  if (mask.empty()) return mask;
  if (p->rows == 0 || p->cols == 0)
    return std::unexpected(str("cannot resize an empty ", p->rows, "x", p->cols, " image to ", height, "x", width));
  // At equal sizes the scale is 1 and each tap falls on its own pixel, so the source can be
  // thresholded without interpolation.
  if (p->rows == height && p->cols == width) {
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = t.data()[i] > threshold ? 255 : 0;
    return mask;
  }
  resample_plane(t.data(), p->cols, taps(p->rows, height), taps(p->cols, width),
                 [&](int64_t y, int64_t x, float v) { mask[static_cast<size_t>(y * width + x)] = v > threshold ? 255 : 0; });
  return mask;
}

std::expected<FloatTensor, std::string> crop_top_left(const FloatTensor& t, int64_t rows, int64_t cols) {
  auto p = planes_of(t);
  if (!p) return std::unexpected(p.error());
  if (rows < 0 || cols < 0 || rows > p->rows || cols > p->cols)
    return std::unexpected(
        str("cannot take ", rows, "x", cols, " from a tensor whose last axes are ", p->rows, "x", p->cols));
  FloatTensor out(with_last_two(t.shape(), rows, cols), 0.0f);
  for (int64_t k = 0; k < p->planes; ++k)
    for (int64_t y = 0; y < rows; ++y) {
      // Rows are stepped by the source's full width but packed at the new one, which drops the
      // columns to the right.
      const float* src = t.data() + (k * p->rows + y) * p->cols;
      std::copy(src, src + cols, out.data() + (k * rows + y) * cols);
    }
  return out;
}

}  // namespace zeln
