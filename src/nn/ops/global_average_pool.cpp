// GlobalAveragePool: the mean over every spatial position, per image and channel.
#include "nn/ops/ops.hpp"
#include "nn/ops/dnnl_util.hpp"

#include <vector>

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
    // Channels-last: sum pixel rows of C values. Channel blocks of B are channels-last images
    // of B channels, one per block (their padding channels are not written out).
    const int block = channel_block(c.in[0].md, s);
    if (!is_nhwc(c.in[0].md, s) && block == 0) {
      c.need_plain = true;
      return nullptr;
    }
    const int64_t ch = s[1], blocks = block == 0 ? 1 : (ch + block - 1) / block, width = block == 0 ? ch : block;
    const int64_t n = s[0] * blocks;
    // The work is cut into slices of 16 channels (8 when that gives too few slices for the
    // threads) so that one image spreads over the threads too; each thread sums the slices it
    // gets of one image in one pass over the pixels. Every sum adds the pixels in order,
    // whatever the split.
    const int64_t slice = std::min(width, n * ((width + 15) / 16) >= thread_count() ? int64_t{16} : int64_t{8});
    const int64_t slices = (width + slice - 1) / slice;
    return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
      const float* x = static_cast<const float*>(in[0]);
      float* y = static_cast<float*>(o[0]);
      parallel_for(n * slices, len * slice, [&](int64_t b, int64_t e) {
        // Sums kept in a buffer of this thread's own: threads writing neighbouring parts of the
        // output row at every pixel made each other's cache lines bounce.
        std::vector<float> acc;
        for (int64_t t = b; t < e;) {
          const int64_t i = t / slices, last = std::min(e, (i + 1) * slices);
          const int64_t c0 = t % slices * slice, c1 = std::min(width, ((last - 1) % slices + 1) * slice);
          acc.assign(static_cast<size_t>(c1 - c0), 0.0f);
          float* sum = acc.data();
          const float* px = x + i * len * width + c0;
          for (int64_t p = 0; p < len; ++p, px += width)
            for (int64_t k = 0; k < c1 - c0; ++k) sum[k] += px[k];
          const float inv = 1.0f / static_cast<float>(len);
          // Image i / blocks, channels from (i % blocks) * width.
          const int64_t base = i % blocks * width, row = i / blocks * ch;
          for (int64_t k = c0; k < c1 && base + k < ch; ++k) y[row + base + k] = sum[k - c0] * inv;
          t = last;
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
