// GlobalAveragePool: the mean over every spatial position, per image and channel.
#include "nn/ops/ops.hpp"
#include "nn/ops/dnnl_util.hpp"

namespace nn::detail {

static CompileResult compile_global_average_pool(CompileCtx& c) {
  const Shape& s = c.in[0].shape;
  if (c.in[0].type != DType::f32 || s.size() < 3) return Err(c.err("needs a float input of rank 3 or more"));
  Shape out = s;
  int64_t len = 1;
  for (size_t k = 2; k < s.size(); ++k) {
    len *= s[k];
    out[k] = 1;
  }
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  if (c.in[0].blocked()) {
    if (!is_nhwc(c.in[0].md, s)) {
      c.need_plain = true;
      return nullptr;
    }
    // Channels-last: sum pixel rows of C values, in slices of 16 channels (8 when that gives
    // too few slices for the threads) so that one image spreads over the threads too. Each
    // sum adds the pixels in order, whatever the split.
    const int64_t n = s[0], ch = s[1];
    const int64_t slice = n * ((ch + 15) / 16) >= thread_count() ? 16 : 8;
    const int64_t slices = (ch + slice - 1) / slice;
    return make_kernel([n, ch, len, slice, slices](RunCtx&, const void* const* in, void* const* o) {
      const float* x = static_cast<const float*>(in[0]);
      float* y = static_cast<float*>(o[0]);
      parallel_for(n * slices, len * slice, [&](int64_t b, int64_t e) {
        for (int64_t t = b; t < e; ++t) {
          const int64_t i = t / slices, c0 = t % slices * slice, width = std::min(ch - c0, slice);
          // Sums kept in registers: threads writing neighbouring slices of the output row at
          // every pixel made each other's cache lines bounce.
          float acc[16] = {};
          const float* px = x + i * len * ch + c0;
          if (width == 16) {
            for (int64_t p = 0; p < len; ++p, px += ch)
              for (int64_t k = 0; k < 16; ++k) acc[k] += px[k];
          } else if (width == 8) {
            for (int64_t p = 0; p < len; ++p, px += ch)
              for (int64_t k = 0; k < 8; ++k) acc[k] += px[k];
          } else {
            for (int64_t p = 0; p < len; ++p, px += ch)
              for (int64_t k = 0; k < width; ++k) acc[k] += px[k];
          }
          const float inv = 1.0f / static_cast<float>(len);
          for (int64_t k = 0; k < width; ++k) y[i * ch + c0 + k] = acc[k] * inv;
        }
      });
    });
  }
  const int64_t rows = s[0] * s[1];
  return make_kernel([rows, len](RunCtx&, const void* const* in, void* const* o) {
    const float* x = static_cast<const float*>(in[0]);
    float* y = static_cast<float*>(o[0]);
    parallel_for(rows, len, [&](int64_t b, int64_t e) {
      for (int64_t row = b; row < e; ++row) {
        float acc = 0;
        const float* p = x + row * len;
        for (int64_t j = 0; j < len; ++j) acc += p[j];
        y[row] = acc / static_cast<float>(len);
      }
    });
  });
}

OpDef op_global_average_pool() {
  OpDef d;
  d.name = "GlobalAveragePool";
  d.compile = compile_global_average_pool;
  d.layout_aware = true;
  return d;
}

}  // namespace nn::detail
