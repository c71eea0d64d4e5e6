// x * s + r in one pass: a per-channel scale (a squeeze-and-excitation gate) and the addition
// that reads it, with r optionally a nearest-neighbour Resize of a smaller tensor read in place.
// The load-time rewrite (fuse_scaled_adds) makes this node from Mul, Add and Resize nodes; it
// computes the same products and sums, in the same order, as they did.
//   inputs: x [N, C, H, W] and s [N | 1, C, 1, 1] (in either order), a, then the Resize's inputs after its X when
//   the attribute "resize" is 1 (a is then that Resize's X, with its mode attributes here).
#include "nn/ops/dnnl_util.hpp"
#include "nn/ops/ops.hpp"
#include "nn/ops/resize.hpp"

namespace nn::detail {

static CompileResult compile_scale_add(CompileCtx& c) {
  // The Mul's operands in either order: the scale is the one with a single pixel.
  const bool swap = c.in[0].shape.size() == 4 && c.in[1].shape.size() == 4 && c.in[0].shape[2] * c.in[0].shape[3] == 1 &&
                    c.in[1].shape[2] * c.in[1].shape[3] > 1;
  const int xi = swap ? 1 : 0, si = swap ? 0 : 1;
  const TensorInfo& x = c.in[xi];
  const TensorInfo& s = c.in[si];
  const TensorInfo& a = c.in[2];
  const bool resize = c.node.attr_i("resize", 0) != 0;
  // Shapes this kernel does not cover are planned as the nodes it replaced.
  auto unfuse = [&c]() -> CompileResult {
    c.unfuse = true;
    return nullptr;
  };
  if (x.type != DType::f32 || s.type != DType::f32 || a.type != DType::f32 || x.shape.size() != 4) return unfuse();
  const int64_t n = x.shape[0], ch = x.shape[1], h = x.shape[2], w = x.shape[3];
  Shape ss = s.shape;
  while (ss.size() < 4) ss.insert(ss.begin(), 1);
  if (ss.size() != 4 || (ss[0] != 1 && ss[0] != n) || ss[1] != ch || ss[2] != 1 || ss[3] != 1) return unfuse();
  const bool per_image = ss[0] == n && n > 1;
  // The rows and columns of `a` each output pixel reads.
  std::vector<int64_t> ys(static_cast<size_t>(h)), xs(static_cast<size_t>(w));
  int64_t ah = h, aw = w;
  if (resize) {
    Node rn = c.node;
    rn.op = "Resize";
    CompileCtx rc{rn, c.opset, c.weights, {}, {}, false, {}};
    rc.in.push_back(a);
    for (size_t k = 3; k < c.in.size(); ++k) rc.in.push_back(c.in[k]);
    auto t = resize_tables(rc);
    if (!t || t->linear || t->out != x.shape || a.shape.size() != 4) return unfuse();
    ah = a.shape[2];
    aw = a.shape[3];
    ys = t->y0;
    xs = t->x0;
  } else {
    if (a.shape != x.shape) return unfuse();
    for (int64_t k = 0; k < h; ++k) ys[k] = k;
    for (int64_t k = 0; k < w; ++k) xs[k] = k;
  }
  c.out[0].type = DType::f32;
  c.out[0].shape = x.shape;
  const Shape a_shape{n, ch, ah, aw};
  // Channels-last x and a, both in 8-channel blocks, or both plain; the scale plain (or a
  // layout of the same order).
  const bool nhwc = is_nhwc(x.md, x.shape) && is_nhwc(a.md, a_shape);
  const bool blocked = ch % 8 == 0 && channel_block(x.md, x.shape) == 8 && channel_block(a.md, a_shape) == 8;
  const bool plain = !x.blocked() && !a.blocked();
  const bool s_ok = !s.blocked() || (static_cast<int64_t>(s.md.get_size()) == s.count() * 4 && ss[0] == 1);
  if ((!nhwc && !blocked && !plain) || !s_ok) {
    c.need_plain = true;
    return nullptr;
  }
  c.out[0].md = x.md;
  if (nhwc || blocked) {
    // Planes of pixels, each pixel a group of consecutive channels: one plane of all channels
    // (channels-last) or one plane per block of 8.
    const int64_t planes = nhwc ? 1 : ch / 8, group = nhwc ? ch : 8;
    return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
      const float* px = static_cast<const float*>(in[xi]);
      const float* ps = static_cast<const float*>(in[si]);
      const float* pa = static_cast<const float*>(in[2]);
      float* py = static_cast<float*>(o[0]);
      parallel_for(n * planes * h, w * group, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
          const int64_t plane = r / h, img = plane / planes, i = r % h;
          const float* sc = ps + (per_image ? img * ch : 0) + plane % planes * group;
          const float* xr = px + r * w * group;
          const float* ar = pa + (plane * ah + ys[i]) * aw * group;
          float* yr = py + r * w * group;
          for (int64_t j = 0; j < w; ++j) {
            const float* xp = xr + j * group;
            const float* ap = ar + xs[j] * group;
            float* yp = yr + j * group;
#pragma omp simd
            for (int64_t k = 0; k < group; ++k) {
              const float m = xp[k] * sc[k];
              yp[k] = m + ap[k];
            }
          }
        }
      });
    });
  }
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    const float* px = static_cast<const float*>(in[xi]);
    const float* ps = static_cast<const float*>(in[si]);
    const float* pa = static_cast<const float*>(in[2]);
    float* py = static_cast<float*>(o[0]);
    parallel_for(n * ch * h, w, [&](int64_t r0, int64_t r1) {
      for (int64_t r = r0; r < r1; ++r) {
        const int64_t plane = r / h, i = r % h;
        const float v = ps[per_image ? plane : plane % ch];
        const float* xr = px + r * w;
        const float* ar = pa + (plane * ah + ys[i]) * aw;
        float* yr = py + r * w;
        if (!resize) {
#pragma omp simd
          for (int64_t j = 0; j < w; ++j) {
            const float m = xr[j] * v;
            yr[j] = m + ar[j];
          }
        } else {
          for (int64_t j = 0; j < w; ++j) {
            const float m = xr[j] * v;
            yr[j] = m + ar[xs[j]];
          }
        }
      }
    });
  });
}

OpDef op_scale_add() {
  OpDef d;
  d.name = "glyphtide.ScaleAdd";
  d.min_inputs = 3;
  d.max_inputs = 6;
  d.attrs = {{"resize", AttrKind::i},
             {"mode", AttrKind::s},
             {"coordinate_transformation_mode", AttrKind::s},
             {"nearest_mode", AttrKind::s}};
  d.compile = compile_scale_add;
  d.layout_aware = true;
  return d;
}

}  // namespace nn::detail
