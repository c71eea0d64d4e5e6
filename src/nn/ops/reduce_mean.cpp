// ReduceMean over some axes (all by default), keeping them as 1 unless keepdims is 0.
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Averages a float tensor over the chosen axes. The compile step turns the axes into one flag per
// dimension, derives the output shape, and picks one of two kernels: a parallel row average when
// the reduced dimensions are the last ones, or a general walk that adds each input element to its
// output slot.
static CompileResult compile_reduce_mean(CompileCtx& c) {
  if (c.in[0].type != DType::f32) return Err(c.err("needs a float input"));
  std::vector<int64_t> axes;
  // Up to opset 17 the axes are an attribute; from 18 they are an input, which must be constant
  // because the output shape depends on it.
  if (c.opset < 18) {
    axes = c.node.attr_ints("axes");
  } else {
    auto v = need_constant(c, 1, "axes");
    if (!v) return Err(v.error());
    axes = to_ints(*v);
  }
  const bool keep = c.node.attr_i("keepdims", 1) != 0;
  const bool noop = c.opset >= 18 && axes.empty() && c.node.attr_i("noop_with_empty_axes", 0) != 0;
  const Shape& s = c.in[0].shape;
  const int64_t r = static_cast<int64_t>(s.size());
  // An empty list means every axis, unless the no-op flag is set; then nothing is reduced and the
  // row kernel below copies with len 1.
  std::vector<bool> red(s.size(), axes.empty() && !noop);
  for (int64_t a : axes) {
    const int64_t k = norm_axis(a, r);
    if (k < 0) return Err(c.err("axis out of range"));
    red[k] = true;
  }
  Shape out, full;  // full keeps reduced dims as 1
  for (int64_t k = 0; k < r; ++k) {
    full.push_back(red[k] ? 1 : s[k]);
    if (!red[k] || keep) out.push_back(red[k] ? 1 : s[k]);
  }
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  // Reduced dims forming a contiguous tail: a row reduction.
  int64_t tail = r;
  while (tail > 0 && red[tail - 1]) --tail;
  bool only_tail = true;
  for (int64_t k = 0; k < tail; ++k) only_tail = only_tail && !red[k];
  const int64_t n = numel(s), m = numel(full);
  if (only_tail) {
    // Shape [2, 3, 4] reduced over axis 2 gives m = 6 rows of len = 4. A kept dimension of 0 makes
    // m zero, so the division is skipped.
    const int64_t len = m ? n / m : 0;
    return make_kernel([m, len](RunCtx&, const void* const* in, void* const* o) {
      const float* x = static_cast<const float*>(in[0]);
      float* y = static_cast<float*>(o[0]);
      parallel_for(m, len, [&](int64_t b, int64_t e) {
        for (int64_t row = b; row < e; ++row) {
          float acc = 0;
          for (int64_t j = 0; j < len; ++j) acc += x[row * len + j];
          y[row] = len ? acc / static_cast<float>(len) : NAN;
        }
      });
    });
  }
  // Strides come from the shape that keeps reduced dimensions as 1, so its indices line up with
  // the input's even when keepdims is 0.
  const auto ost = strides_of(full);
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    const float* x = static_cast<const float*>(in[0]);
    float* y = static_cast<float*>(o[0]);
    std::vector<double> acc(static_cast<size_t>(m), 0.0);
    std::vector<int64_t> idx(s.size(), 0);
    for (int64_t k = 0; k < n; ++k) {
      int64_t off = 0;
      // Reduced dimensions add nothing to the offset: for [2, 3, 4] over axis 1, element (1, 2, 3)
      // lands in slot 1 * 4 + 3 = 7.
      for (size_t d = 0; d < s.size(); ++d) off += red[d] ? 0 : idx[d] * ost[d];
      acc[off] += x[k];
      // Advances the index like an odometer, last dimension first, to stay in step with k.
      for (size_t d = s.size(); d-- > 0;) {
        if (++idx[d] < s[d]) break;
        idx[d] = 0;
      }
    }
    const double cnt = m ? static_cast<double>(n) / static_cast<double>(m) : 1.0;
    for (int64_t k = 0; k < m; ++k) y[k] = static_cast<float>(acc[k] / cnt);
  });
}

OpDef op_reduce_mean() {
  OpDef d;
  d.name = "ReduceMean";
  d.max_inputs = 2;
  d.attrs = {{"axes", AttrKind::ints}, {"keepdims", AttrKind::i}, {"noop_with_empty_axes", AttrKind::i}};
  d.compile = compile_reduce_mean;
  return d;
}

}  // namespace nn::detail
