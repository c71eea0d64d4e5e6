// Shared by Softmax and LogSoftmax.
#pragma once

#include "nn/ops/dnnl_util.hpp"

namespace nn::detail {

// Before opset 13 the input is read as 2-D at `axis` (default 1); from 13 the operator works along
// one axis (default -1).
inline CompileResult compile_softmax_like(CompileCtx& c, bool log) {
  if (c.in[0].type != DType::f32) return Err(c.err("needs a float input"));
  const Shape& s = c.in[0].shape;
  const int64_t r = static_cast<int64_t>(s.size());
  // A scalar is treated as rank 1, so axis -1 resolves to 0 instead of being rejected, and the
  // three extents below stay at 1.
  const int64_t axis = norm_axis(c.node.attr_i("axis", c.opset < 13 ? 1 : -1), r == 0 ? 1 : r);
  if (axis < 0) return Err(c.err("axis out of range"));
  // dim is the length normalised together. Shape {2, 3, 4, 5} with axis 1 gives outer 2, dim 3,
  // inner 20 from opset 13, but outer 2, dim 60, inner 1 before it.
  int64_t outer = 1, dim = 1, inner = 1;
  for (int64_t k = 0; k < r; ++k) {
    if (k < axis) outer *= s[k];
    else if (k == axis || c.opset < 13) dim *= s[k];
    else inner *= s[k];
  }
  c.out[0].type = DType::f32;
  c.out[0].shape = s;
  // Empty tensors skip oneDNN and reach the loops below, which then write nothing.
  if (inner == 1 && outer * dim > 0) {
    // Rows of contiguous values: oneDNN's vectorised softmax.
    try {
      // The tensor is viewed as outer rows of dim values, so the axis given to oneDNN is 1
      // whatever the real rank is.
      const dnnl::memory::desc md = plain_desc({outer, dim});
      dnnl::primitive prim;
      dnnl::memory::desc scratch;
      if (log) {
        dnnl::logsoftmax_forward::primitive_desc pd(
            dnnl::logsoftmax_forward::desc(dnnl::prop_kind::forward_inference, md, 1), make_attr({}), cpu_engine());
        prim = dnnl::logsoftmax_forward(pd);
        scratch = pd.scratchpad_desc();
      } else {
        dnnl::softmax_forward::primitive_desc pd(
            dnnl::softmax_forward::desc(dnnl::prop_kind::forward_inference, md, 1), make_attr({}), cpu_engine());
        prim = dnnl::softmax_forward(pd);
        scratch = pd.scratchpad_desc();
      }
      // The primitive is built once and captured; each run only wraps the current buffers. The
      // const_cast is there because dnnl::memory takes a non-const pointer, even for a source.
      return make_kernel([md, prim, scratch](RunCtx& ctx, const void* const* in, void* const* o) {
        execute(ctx, prim, scratch,
                {{DNNL_ARG_SRC, dnnl::memory(md, cpu_engine(), const_cast<void*>(in[0]))},
                 {DNNL_ARG_DST, dnnl::memory(md, cpu_engine(), o[0])}});
      });
    } catch (const dnnl::error&) {
      // fall back to the plain kernel below
    }
  }
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    const float* x = static_cast<const float*>(in[0]);
    float* y = static_cast<float*>(o[0]);
    // The factor 8 raises the cost of a value, so threads can be used from 8192 values instead of
    // 65536.
    parallel_for(outer * inner, dim * 8, [&](int64_t b, int64_t e) {
      for (int64_t row = b; row < e; ++row) {
        // A row is one line of dim values spaced inner apart: with inner = 20, row 45 is outer
        // index 2, inner index 5.
        const int64_t a = row / inner, i = row % inner;
        const float* px = x + a * dim * inner + i;
        float* py = y + a * dim * inner + i;
        float m = -INFINITY;
        // Subtracting the maximum makes the largest exponent 0, so for finite input exp cannot
        // overflow and the sum is at least 1.
        for (int64_t k = 0; k < dim; ++k) m = std::max(m, px[k * inner]);
        float sum = 0;
        if (log) {
          for (int64_t k = 0; k < dim; ++k) sum += std::exp(px[k * inner] - m);
          // This is the log of the sum of the unshifted exponentials. Subtracting it avoids taking
          // the log of a probability that has underflowed to 0.
          const float ls = std::log(sum) + m;
          for (int64_t k = 0; k < dim; ++k) py[k * inner] = px[k * inner] - ls;
        } else {
          for (int64_t k = 0; k < dim; ++k) {
            const float v = std::exp(px[k * inner] - m);
            py[k * inner] = v;
            sum += v;
          }
          const float inv = 1.0f / sum;
          for (int64_t k = 0; k < dim; ++k) py[k * inner] *= inv;
        }
      }
    });
  });
}

}  // namespace nn::detail
