// Channel conversion, cropping and the separable Lanczos3 resize.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "imaging/imaging.hpp"

namespace imaging {
namespace {

// The weights add up to 1, so white stays 255; pure red gives 0.2126 · 255 = 54.2, stored as 54.
uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return static_cast<uint8_t>(std::min(255.0, std::round(y)));
}

// Lanczos kernel with three lobes.
double lanczos3(double t) {
  t = std::fabs(t);
  // At t = 0 the quotient below would be 0/0; its limit is 1.
  if (t < 1e-12) return 1.0;
  if (t >= 3.0) return 0.0;
  const double pt = std::numbers::pi * t;
  // Both sinc factors over one denominator. At t = 1.5 this is −3 / 22.2 = −0.135: negative
  // weights like this can push a filtered sum outside 0..255.
  return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

// For every output sample along one axis: the first source index and the normalised weights.
struct Taps {
  std::vector<uint32_t> start;
  std::vector<uint32_t> count;
  std::vector<float> weights;  // `stride` per output sample
  uint32_t stride = 0;
};

// Maps each output centre into the source and weighs the samples within the support. For 100
// samples shrunk to 50, the ratio is 2, the support 6 and the stride 14; output 0 is centred at 1,
// and its window −5..7 is cut to 0..7, leaving 7 weights.
Taps make_taps(uint32_t src, uint32_t dst) {
  const double ratio = static_cast<double>(src) / dst;
  const double scale = std::max(1.0, ratio);
  const double support = 3.0 * scale;
  Taps taps;
  // Rounding both window ends outwards can add almost two samples to the width, hence the 2.
  taps.stride = static_cast<uint32_t>(std::ceil(2.0 * support)) + 2;
  taps.start.resize(dst);
  taps.count.resize(dst);
  taps.weights.assign(static_cast<size_t>(dst) * taps.stride, 0.0f);
  std::vector<double> w(taps.stride);
  for (uint32_t o = 0; o < dst; ++o) {
    const double center = (o + 0.5) * ratio;
    auto left = static_cast<int64_t>(std::floor(center - support));
    auto right = static_cast<int64_t>(std::ceil(center + support));
    left = std::max<int64_t>(left, 0);
    right = std::min<int64_t>(right, src);
    right = std::min<int64_t>(right, left + taps.stride);
    double sum = 0.0;
    uint32_t n = 0;
    for (int64_t i = left; i < right; ++i, ++n) {
      w[n] = lanczos3((static_cast<double>(i) + 0.5 - center) / scale);
      sum += w[n];
    }
    if (n == 0 || sum == 0.0) {
      // Cannot happen for a support of at least 3 inside the source; keep the nearest sample.
      left = std::clamp<int64_t>(static_cast<int64_t>(center), 0, src - 1);
      n = 1;
      w[0] = sum = 1.0;
    }
    taps.start[o] = static_cast<uint32_t>(left);
    taps.count[o] = n;
    float* dstw = taps.weights.data() + static_cast<size_t>(o) * taps.stride;
    // Dividing by the sum keeps flat areas at their level, also where the picture's edge cuts the
    // window.
    for (uint32_t k = 0; k < n; ++k) dstw[k] = static_cast<float>(w[k] / sum);
  }
  return taps;
}

// Clamped before the cast, as converting a float outside the byte range is undefined.
uint8_t to_byte(float v) {
  float r = std::round(v);  // half away from zero
  return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Rows may run at once and in any order, so `body` must write nothing but its own row's output;
// below 2^18 units of `work` they run in order on the calling thread.
template <typename F>
void for_rows(uint32_t rows, size_t work, F&& body) {
  if (work < (size_t{1} << 18)) {
    for (uint32_t r = 0; r < rows; ++r) body(r);
    return;
  }
  tbb::parallel_for(uint32_t{0}, rows, [&](uint32_t r) { body(r); });
}

// One row of `in` (w × c floats) filtered along x into `out` (dw × c floats).
void filter_row(const float* in, float* out, uint32_t c, const Taps& t, uint32_t dw) {
  for (uint32_t o = 0; o < dw; ++o) {
    const float* w = t.weights.data() + static_cast<size_t>(o) * t.stride;
    const float* src = in + static_cast<size_t>(t.start[o]) * c;
    const uint32_t n = t.count[o];
    for (uint32_t ch = 0; ch < c; ++ch) {
      float acc = 0.0f;
      // Channels are interleaved, so tap k of channel ch lies k · c + ch floats on: with c = 3,
      // channel 1 of tap 2 is at 7.
      for (uint32_t k = 0; k < n; ++k) acc += w[k] * src[static_cast<size_t>(k) * c + ch];
      out[static_cast<size_t>(o) * c + ch] = acc;
    }
  }
}

}  // namespace

Image to_rgb8(const Image& image) {
  if (image.channels == 3) return image;
  Image out(image.width, image.height, 3);
  const size_t n = static_cast<size_t>(image.width) * image.height;
  const uint8_t* s = image.data.data();
  uint8_t* d = out.data.data();
  const uint32_t c = image.channels;
  for (size_t i = 0; i < n; ++i, s += c, d += 3) {
    if (c <= 2) {
      d[0] = d[1] = d[2] = s[0];
    } else {
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
  }
  return out;
}

Image to_grey8(const Image& image) {
  if (image.channels == 1) return image;
  Image out(image.width, image.height, 1);
  const size_t n = static_cast<size_t>(image.width) * image.height;
  const uint8_t* s = image.data.data();
  const uint32_t c = image.channels;
  for (size_t i = 0; i < n; ++i, s += c) out.data[i] = c <= 2 ? s[0] : luma(s[0], s[1], s[2]);
  return out;
}

std::vector<uint8_t> border_colour(const Image& image) {
  std::vector<uint8_t> out;
  if (image.empty()) return out;
  std::vector<uint8_t> ring;
  for (uint32_t c = 0; c < image.channels; ++c) {
    ring.clear();
    for (uint32_t y = 0; y < image.height; ++y) {
      const bool edge_row = y == 0 || y + 1 == image.height;
      // Inner rows jump from the first column straight to the last, so corners count once: a 4 × 3
      // picture gives 4 + 2 + 4 = 10 values. At width 1 the step is kept at 1, as a step of 0
      // would never end.
      for (uint32_t x = 0; x < image.width; x += edge_row ? 1 : std::max(image.width - 1, 1u))
        ring.push_back(image.at(x, y)[c]);
    }
    // With 10 values this is index 4; nth_element puts the right value there without a full sort.
    const auto mid = ring.begin() + static_cast<std::ptrdiff_t>((ring.size() - 1) / 2);
    std::nth_element(ring.begin(), mid, ring.end());
    out.push_back(*mid);
  }
  return out;
}

Image crop(const Image& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Image out(w, h, image.channels);
  const size_t row_bytes = static_cast<size_t>(w) * image.channels;
  // The bounds are the caller's duty: x + w and y + h must not pass the picture's size.
  for (uint32_t r = 0; r < h; ++r) std::memcpy(out.row(r), image.at(x, y + r), row_bytes);
  return out;
}

// Zero sizes become 1, an empty picture gives a zero-filled one, and an equal size gives a plain
// copy.
Image resize_lanczos3(const Image& image, uint32_t width, uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  if (image.empty()) return Image(width, height, image.channels);
  if (width == image.width && height == image.height) return image;
  const uint32_t sw = image.width, sh = image.height, c = image.channels;
  const Taps tx = make_taps(sw, width), ty = make_taps(sh, height);

  // Horizontal pass over every source row into floats, then the vertical pass into bytes.
  std::vector<float> tmp(static_cast<size_t>(sh) * width * c);
  // Values stay unrounded and unclamped until the second pass, so overshoot is not lost halfway.
  for_rows(sh, static_cast<size_t>(sh) * width * c * tx.stride, [&](uint32_t r) {
    std::vector<float> in(static_cast<size_t>(sw) * c);
    const uint8_t* src = image.row(r);
    if (sw == width) {
      float* dst = tmp.data() + static_cast<size_t>(r) * width * c;
      for (size_t i = 0; i < in.size(); ++i) dst[i] = src[i];
      return;
    }
    for (size_t i = 0; i < in.size(); ++i) in[i] = src[i];
    filter_row(in.data(), tmp.data() + static_cast<size_t>(r) * width * c, c, tx, width);
  });

  Image out(width, height, c);
  const size_t row_len = static_cast<size_t>(width) * c;
  // Starts only when the first pass has finished, since one output row can read many rows of
  // `tmp`.
  for_rows(height, static_cast<size_t>(height) * row_len * ty.stride, [&](uint32_t r) {
    std::vector<float> acc(row_len, 0.0f);
    const float* w = ty.weights.data() + static_cast<size_t>(r) * ty.stride;
    for (uint32_t k = 0; k < ty.count[r]; ++k) {
      const float* src = tmp.data() + static_cast<size_t>(ty.start[r] + k) * row_len;
      const float wk = w[k];
      for (size_t i = 0; i < row_len; ++i) acc[i] += wk * src[i];
    }
    uint8_t* dst = out.row(r);
    for (size_t i = 0; i < row_len; ++i) dst[i] = to_byte(acc[i]);
  });
  return out;
}

}  // namespace imaging
