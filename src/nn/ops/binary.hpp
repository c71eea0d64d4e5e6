// Element-wise operators of two inputs with multidirectional broadcasting.
#pragma once

#include "nn/ops/dnnl_util.hpp"

namespace nn::detail {

// The broadcast pattern reduced to as few dimensions as possible.
struct BroadcastPlan {
  Shape dims;                     // output dims after merging; innermost last
  std::vector<int64_t> sa, sb;    // strides of the two inputs over dims
  int64_t total = 0;
};

inline BroadcastPlan plan_broadcast(const Shape& a, const Shape& b, const Shape& out) {
  BroadcastPlan p;
  p.total = numel(out);
  auto sa = broadcast_strides(a, out), sb = broadcast_strides(b, out);
  for (size_t k = 0; k < out.size(); ++k) {
    if (out[k] == 1) continue;
    if (!p.dims.empty()) {
      const size_t l = p.dims.size() - 1;
      const bool ma = p.sa[l] == sa[k] * out[k], mb = p.sb[l] == sb[k] * out[k];
      if (ma && mb) {
        p.dims[l] *= out[k];
        p.sa[l] = sa[k];
        p.sb[l] = sb[k];
        continue;
      }
    }
    p.dims.push_back(out[k]);
    p.sa.push_back(sa[k]);
    p.sb.push_back(sb[k]);
  }
  if (p.dims.empty()) {
    p.dims = {1};
    p.sa = {0};
    p.sb = {0};
  }
  return p;
}

// The loops are marked simd: the compiler does not vectorise them on its own (it cannot rule
// out overlap, which the planner never gives: an output has its own storage).
template <class T, class F>
void run_broadcast(const BroadcastPlan& p, const T* a, const T* b, T* y, F f) {
  const size_t r = p.dims.size();
  const int64_t inner = p.dims[r - 1], ia = p.sa[r - 1], ib = p.sb[r - 1];
  const int64_t rows = p.total / inner;
  if (r == 1) {
    // One long run of elements: split it into blocks for the threads.
    constexpr int64_t kBlock = 16384;
    parallel_for((inner + kBlock - 1) / kBlock, kBlock, [&](int64_t b0, int64_t b1) {
      const int64_t s0 = b0 * kBlock, s1 = std::min(inner, b1 * kBlock);
      if (ia == 1 && ib == 1) {
#pragma omp simd
        for (int64_t j = s0; j < s1; ++j) y[j] = f(a[j], b[j]);
      } else if (ia == 1) {
        const T vb = *b;
#pragma omp simd
        for (int64_t j = s0; j < s1; ++j) y[j] = f(a[j], vb);
      } else if (ib == 1) {
        const T va = *a;
#pragma omp simd
        for (int64_t j = s0; j < s1; ++j) y[j] = f(va, b[j]);
      } else {
#pragma omp simd
        for (int64_t j = s0; j < s1; ++j) y[j] = f(*a, *b);
      }
    });
    return;
  }
  parallel_for(rows, inner, [&](int64_t r0, int64_t r1) {
    for (int64_t row = r0; row < r1; ++row) {
      int64_t oa = 0, ob = 0, rest = row;
      for (size_t k = r - 1; k-- > 0;) {
        const int64_t idx = rest % p.dims[k];
        rest /= p.dims[k];
        oa += idx * p.sa[k];
        ob += idx * p.sb[k];
      }
      const T* pa = a + oa;
      const T* pb = b + ob;
      T* py = y + row * inner;
      if (ia == 1 && ib == 1) {
#pragma omp simd
        for (int64_t j = 0; j < inner; ++j) py[j] = f(pa[j], pb[j]);
      } else if (ia == 1 && ib == 0) {
        const T vb = *pb;
#pragma omp simd
        for (int64_t j = 0; j < inner; ++j) py[j] = f(pa[j], vb);
      } else if (ia == 0 && ib == 1) {
        const T va = *pa;
#pragma omp simd
        for (int64_t j = 0; j < inner; ++j) py[j] = f(va, pb[j]);
      } else {
#pragma omp simd
        for (int64_t j = 0; j < inner; ++j) py[j] = f(pa[j * ia], pb[j * ib]);
      }
    }
  });
}

template <class FF, class FI>
CompileResult compile_binary(CompileCtx& c, FF ff, FI fi) {
  const TensorInfo& a = c.in[0];
  const TensorInfo& b = c.in[1];
  if (a.type != b.type)
    return Err(c.err(std::string("inputs have different element types (") + dtype_name(a.type) + ", " +
                     dtype_name(b.type) + ")"));
  auto out = broadcast_shapes(a.shape, b.shape);
  if (!out) return Err(c.err(out.error()));
  c.out[0].type = a.type;
  c.out[0].shape = *out;
  auto on_floats = [ff](const BroadcastPlan& p) -> CompileResult {
    return make_kernel([p, ff](RunCtx&, const void* const* in, void* const* o) {
      run_broadcast(p, static_cast<const float*>(in[0]), static_cast<const float*>(in[1]), static_cast<float*>(o[0]), ff);
    });
  };
  if (a.blocked() || b.blocked()) {
    // A blocked tensor with a scalar, or two tensors of one shape and layout: element-wise on
    // the stored order.
    const TensorInfo& t = a.blocked() ? a : b;
    const TensorInfo& o = a.blocked() ? b : a;
    const bool scalar = o.count() == 1 && o.shape.size() <= t.shape.size();
    const bool same = o.blocked() && o.md == t.md && o.shape == t.shape;
    const bool padded = static_cast<int64_t>(t.md.get_size()) != t.count() * 4;
    // Channels-last or in 8- or 16-channel blocks, with a per-image or per-channel tensor
    // ([N|1, C, 1, 1], [C, 1, 1]): broadcast over the stored order, the tensor seen as
    // [N, H, W, C] or [N, C / B, H * W, B]. The small one is plain, or a [N | 1, C, 1, 1] in
    // blocks of a whole number of channels, which has the plain order.
    const int blk = padded ? 0 : channel_block(t.md, t.shape);
    const bool o_flat = !o.blocked() || (static_cast<int64_t>(o.md.get_size()) == o.count() * 4 && o.shape.size() == 4 &&
                                         channel_block(o.md, o.shape) != 0);
    Shape os = o.shape;
    while (os.size() < 4) os.insert(os.begin(), 1);
    if ((blk || is_nhwc(t.md, t.shape)) && o_flat && t.shape == *out && !scalar && !same && os[2] == 1 && os[3] == 1) {
      Shape pt{t.shape[0], t.shape[2], t.shape[3], t.shape[1]}, po{os[0], 1, 1, os[1]};
      if (blk) {
        pt = {t.shape[0], t.shape[1] / blk, t.shape[2] * t.shape[3], blk};
        po = {os[0], os[1] == 1 ? 1 : pt[1], 1, os[1] == 1 ? 1 : blk};
      }
      c.out[0].md = t.md;
      return on_floats(a.blocked() ? plan_broadcast(pt, po, pt) : plan_broadcast(po, pt, pt));
    }
    if ((!scalar && !same) || padded) {
      c.need_plain = true;
      return nullptr;
    }
    c.out[0].md = t.md;
    const Shape flat{static_cast<int64_t>(t.md.get_size() / 4)};
    return on_floats(plan_broadcast(a.blocked() ? flat : Shape{1}, b.blocked() ? flat : Shape{1}, flat));
  }
  BroadcastPlan p = plan_broadcast(a.shape, b.shape, *out);
  if (p.total == 0) return make_kernel([](RunCtx&, const void* const*, void* const*) {});
  if (a.type == DType::f32) return on_floats(p);
  return make_kernel([p, fi](RunCtx&, const void* const* in, void* const* o) {
    run_broadcast(p, static_cast<const int64_t*>(in[0]), static_cast<const int64_t*>(in[1]), static_cast<int64_t*>(o[0]), fi);
  });
}

inline OpDef binary_def(const char* name, CompileFn fn) {
  OpDef d;
  d.name = name;
  d.min_inputs = d.max_inputs = 2;
  d.compile = fn;
  d.layout_aware = true;
  return d;
}

}  // namespace nn::detail
