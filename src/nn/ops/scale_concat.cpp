// Concat along channels whose inputs are each x, x * s (a per-channel scale), or either of
// them resized by a nearest-neighbour Resize, written in one pass: every output pixel reads
// its source pixel of each part in place. The load-time rewrite (fuse_scaled_concat) makes
// this node from Concat, Mul and Resize nodes; it computes the same products.
//   inputs: per part, x, then s when the part is scaled, then the Resize's inputs after its X
//   when it is resized. Attribute "parts": three numbers per part (scaled 0/1, resized 0/1,
//   count of those Resize inputs); the Resize's mode attributes are suffixed "_<part>".
#include "nn/ops/dnnl_util.hpp"
#include "nn/ops/ops.hpp"
#include "nn/ops/resize.hpp"

namespace nn::detail {

namespace {

struct Part {
  int x = -1, s = -1;  // input indices; s < 0 when not scaled
  int64_t ch = 0, h = 0, w = 0, offset = 0;
  bool per_image = false;
  std::vector<int64_t> ys, xs;
};

}  // namespace

static CompileResult compile_scale_concat(CompileCtx& c) {
  auto unfuse = [&c]() -> CompileResult {
    c.unfuse = true;
    return nullptr;
  };
  const std::vector<int64_t> part_kinds = c.node.attr_ints("parts");
  if (part_kinds.empty() || part_kinds.size() % 3) return unfuse();
  std::vector<Part> parts;
  size_t at = 0;
  Shape out;
  for (size_t p = 0; p < part_kinds.size() / 3; ++p) {
    const bool scaled = part_kinds[3 * p] != 0, resized = part_kinds[3 * p + 1] != 0;
    const int64_t extra = part_kinds[3 * p + 2];
    Part pt;
    pt.x = static_cast<int>(at++);
    if (scaled) pt.s = static_cast<int>(at++);
    if (at + static_cast<size_t>(extra) > c.in.size()) return unfuse();
    // The Mul's operands in either order: the scale is the one with a single pixel.
    if (scaled && c.in[pt.x].shape.size() == 4 && c.in[pt.s].shape.size() == 4 &&
        c.in[pt.x].shape[2] * c.in[pt.x].shape[3] == 1 && c.in[pt.s].shape[2] * c.in[pt.s].shape[3] > 1)
      std::swap(pt.x, pt.s);
    const TensorInfo& x = c.in[pt.x];
    if (x.type != DType::f32 || x.shape.size() != 4) return unfuse();
    Shape shown = x.shape;  // the part's shape in the output
    if (resized) {
      Node rn = c.node;
      rn.op = "Resize";
      rn.attrs.clear();
      for (const char* a : {"mode", "coordinate_transformation_mode", "nearest_mode"}) {
        auto it = c.node.attrs.find(std::string(a) + "_" + std::to_string(p));
        if (it != c.node.attrs.end()) rn.attrs[a] = it->second;
      }
      CompileCtx rc{rn, c.opset, c.weights, {}, {}, false, {}};
      rc.in.push_back(x);
      for (int64_t k = 0; k < extra; ++k) rc.in.push_back(c.in[at + static_cast<size_t>(k)]);
      auto t = resize_tables(rc);
      if (!t || t->linear || t->out.size() != 4) return unfuse();
      shown = t->out;
      pt.ys = t->y0;
      pt.xs = t->x0;
    } else {
      for (int64_t k = 0; k < shown[2]; ++k) pt.ys.push_back(k);
      for (int64_t k = 0; k < shown[3]; ++k) pt.xs.push_back(k);
    }
    at += static_cast<size_t>(extra);
    pt.ch = x.shape[1];
    pt.h = x.shape[2];
    pt.w = x.shape[3];
    if (scaled) {
      const TensorInfo& s = c.in[pt.s];
      Shape ss = s.shape;
      while (ss.size() < 4) ss.insert(ss.begin(), 1);
      if (s.type != DType::f32 || ss.size() != 4 || (ss[0] != 1 && ss[0] != x.shape[0]) || ss[1] != pt.ch || ss[2] != 1 ||
          ss[3] != 1)
        return unfuse();
      pt.per_image = ss[0] == x.shape[0] && x.shape[0] > 1;
      if (s.blocked() && (static_cast<int64_t>(s.md.get_size()) != s.count() * 4 || pt.per_image)) {
        c.need_plain = true;
        return nullptr;
      }
    }
    if (out.empty()) {
      out = shown;
      out[1] = 0;
    } else if (shown[0] != out[0] || shown[2] != out[2] || shown[3] != out[3]) {
      return unfuse();
    }
    pt.offset = out[1];
    out[1] += pt.ch;
    parts.push_back(std::move(pt));
  }
  if (at != c.in.size() || parts.size() < 2) return unfuse();
  // Every part channels-last, every part in 8-channel blocks of its own, or every part plain.
  bool nhwc = true, plain = true, blocked = true;
  for (const Part& p : parts) {
    const TensorInfo& x = c.in[p.x];
    nhwc = nhwc && is_nhwc(x.md, x.shape);
    plain = plain && !x.blocked();
    blocked = blocked && p.ch % 8 == 0 && channel_block(x.md, x.shape) == 8;
  }
  if (!nhwc && !plain && !blocked) {
    c.need_plain = true;
    return nullptr;
  }
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  const int64_t n = out[0], total = out[1], oh = out[2], ow = out[3];
  if (nhwc) {
    c.out[0].md = dnnl::memory::desc(dnnl::memory::dims(out.begin(), out.end()), dnnl::memory::data_type::f32,
                                     dnnl::memory::format_tag::acdb);
    return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
      float* y = static_cast<float*>(o[0]);
      parallel_for(n * oh, ow * total, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
          const int64_t img = r / oh, i = r % oh;
          float* yr = y + r * ow * total;
          for (const Part& p : parts) {
            const float* xr = static_cast<const float*>(in[p.x]) + ((img * p.h + p.ys[i]) * p.w) * p.ch;
            const float* sc = p.s < 0 ? nullptr : static_cast<const float*>(in[p.s]) + (p.per_image ? img * p.ch : 0);
            const int64_t ch = p.ch;
            for (int64_t j = 0; j < ow; ++j) {
              const float* xp = xr + p.xs[j] * ch;
              float* yp = yr + j * total + p.offset;
              if (sc) {
#pragma omp simd
                for (int64_t k = 0; k < ch; ++k) yp[k] = xp[k] * sc[k];
              } else {
#pragma omp simd
                for (int64_t k = 0; k < ch; ++k) yp[k] = xp[k];
              }
            }
          }
        }
      });
    });
  }
  if (blocked) {
    // One output block of 8 channels is one block of one part.
    c.out[0].md = dnnl::memory::desc(dnnl::memory::dims(out.begin(), out.end()), dnnl::memory::data_type::f32,
                                     dnnl::memory::format_tag::nChw8c);
    const int64_t blocks = total / 8;
    return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
      float* y = static_cast<float*>(o[0]);
      parallel_for(n * blocks * oh, ow * 8, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
          const int64_t plane = r / oh, i = r % oh, img = plane / blocks, ob = plane % blocks;
          size_t k = 0;
          while (k + 1 < parts.size() && ob * 8 >= parts[k + 1].offset) ++k;
          const Part& p = parts[k];
          const int64_t pb = ob - p.offset / 8;
          const float* xr = static_cast<const float*>(in[p.x]) + (((img * (p.ch / 8) + pb) * p.h + p.ys[i]) * p.w) * 8;
          const float* sc =
              p.s < 0 ? nullptr : static_cast<const float*>(in[p.s]) + (p.per_image ? img * p.ch : 0) + pb * 8;
          float* yr = y + r * ow * 8;
          for (int64_t j = 0; j < ow; ++j) {
            const float* xp = xr + p.xs[j] * 8;
            float* yp = yr + j * 8;
            if (sc) {
#pragma omp simd
              for (int64_t q = 0; q < 8; ++q) yp[q] = xp[q] * sc[q];
            } else {
#pragma omp simd
              for (int64_t q = 0; q < 8; ++q) yp[q] = xp[q];
            }
          }
        }
      });
    });
  }
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    float* y = static_cast<float*>(o[0]);
    parallel_for(n * total * oh, ow, [&](int64_t r0, int64_t r1) {
      for (int64_t r = r0; r < r1; ++r) {
        const int64_t plane = r / oh, i = r % oh, img = plane / total, cc = plane % total;
        size_t k = 0;
        while (k + 1 < parts.size() && cc >= parts[k + 1].offset) ++k;
        const Part& p = parts[k];
        const int64_t ch = cc - p.offset;
        const float* xr = static_cast<const float*>(in[p.x]) + ((img * p.ch + ch) * p.h + p.ys[i]) * p.w;
        const float v = p.s < 0 ? 1.0f : static_cast<const float*>(in[p.s])[(p.per_image ? img * p.ch : 0) + ch];
        float* yr = y + r * ow;
        if (p.s < 0)
          for (int64_t j = 0; j < ow; ++j) yr[j] = xr[p.xs[j]];
        else
          for (int64_t j = 0; j < ow; ++j) yr[j] = xr[p.xs[j]] * v;
      }
    });
  });
}

OpDef op_scale_concat() {
  OpDef d;
  d.name = "glyphtide.ScaleConcat";
  d.min_inputs = 2;
  d.max_inputs = 1 << 20;
  d.attrs = {{"parts", AttrKind::ints}};
  d.compile = compile_scale_concat;
  d.layout_aware = true;
  return d;
}

}  // namespace nn::detail
