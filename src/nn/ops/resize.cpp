// Resize of the last two dimensions: nearest (any nearest_mode) or bilinear, with the usual
// coordinate transformations. Scales or sizes must be known when the plan is made.
#include "nn/ops/resize.hpp"

#include "nn/ops/dnnl_util.hpp"
#include "nn/ops/ops.hpp"

namespace nn::detail {
namespace {

// Resizes the last two dimensions from tables built at compile time. resize_tables validates the
// node, settles the output shape and maps each output row and column to source indices and weights
// through source_coord and nearest. compile_resize then copies these tables into a kernel for the
// input's layout: pixel groups for blocked input, separate planes for plain input. The kernels do
// no coordinate arithmetic, so they rely on the tables holding indices inside the source.
enum class Coord { half_pixel, pytorch_half_pixel, asymmetric, align_corners, tf_half_pixel_for_nn };
// The two round_ modes differ only on exact halves: 2.5 becomes 2 with prefer_floor and 3 with
// prefer_ceil.
enum class Near { round_prefer_floor, round_prefer_ceil, floor, ceil };

// Maps output index x to a position in the source, which may be fractional or outside it;
// axis_table does the clamping. Doubling 2 pixels to 4 with half_pixel gives -0.25, 0.25, 0.75 and
// 1.25.
float source_coord(Coord m, float x, float scale, int64_t in, int64_t out) {
  switch (m) {
    case Coord::half_pixel: return (x + 0.5f) / scale - 0.5f;
    case Coord::pytorch_half_pixel: return out > 1 ? (x + 0.5f) / scale - 0.5f : 0.0f;
    case Coord::asymmetric: return x / scale;
    // The first and last pixels of both sides coincide: from 3 to 5 pixels, x = 4 maps to 4 * 2 /
    // 4 = 2. A single output pixel would divide by zero, so it reads position 0.
    case Coord::align_corners: return out > 1 ? x * static_cast<float>(in - 1) / static_cast<float>(out - 1) : 0.0f;
    case Coord::tf_half_pixel_for_nn: return (x + 0.5f) / scale;
  }
  return x / scale;
}

int64_t nearest(Near m, float v) {
  switch (m) {
    case Near::floor: return float_to_int64(std::floor(v));
    case Near::ceil: return float_to_int64(std::ceil(v));
    case Near::round_prefer_ceil: return float_to_int64(std::floor(v + 0.5f));
    case Near::round_prefer_floor:
      // std::round sends halves away from zero, so an exact half has to be caught first and
      // rounded down.
      return v == std::floor(v) + 0.5f ? float_to_int64(std::floor(v)) : float_to_int64(std::round(v));
  }
  return 0;
}

}  // namespace

// Returns an error for any node it cannot express as tables, including one that changes a
// dimension before the last two.
std::expected<ResizeTables, std::string> resize_tables(const CompileCtx& c) {
  if (c.in[0].type != DType::f32) return Err(c.err("needs a float input"));
  const Shape& s = c.in[0].shape;
  const size_t r = s.size();
  if (r < 2) return Err(c.err("needs an input of rank 2 or more"));
  // opset 10: (X, scales); from 11: (X, roi, scales, sizes).
  const size_t si = c.opset < 11 ? 1 : 2, zi = c.opset < 11 ? 99 : 3;
  auto sv = need_constant(c, si, "scales");
  if (!sv) return Err(sv.error());
  auto zv = need_constant(c, zi, "sizes");
  if (!zv) return Err(zv.error());
  std::vector<float> scales(r, 1.0f);
  Shape out = s;
  // Sizes win when both are given, and the scales are then derived from them. A source dimension
  // of 0 takes scale 1 to avoid dividing by zero.
  if (*zv && (*zv)->count() > 0) {
    if ((*zv)->count() != static_cast<int64_t>(r)) return Err(c.err("sizes must have one entry per dimension"));
    for (size_t k = 0; k < r; ++k) {
      out[k] = (*zv)->as_int(k);
      scales[k] = s[k] ? static_cast<float>(out[k]) / static_cast<float>(s[k]) : 1.0f;
    }
  } else if (*sv && (*sv)->count() > 0) {
    if ((*sv)->count() != static_cast<int64_t>(r)) return Err(c.err("scales must have one entry per dimension"));
    for (size_t k = 0; k < r; ++k) {
      scales[k] = static_cast<float>((*sv)->as_double(k));
      // Written as a negation so that NaN is rejected too.
      if (!(scales[k] > 0)) return Err(c.err("scales must be positive"));
      // The size is rounded down but the given scale is kept for the coordinates: 5 * 1.5 gives 7
      // pixels, still mapped with 1.5 and not 7 / 5.
      out[k] = float_to_int64(std::floor(static_cast<double>(s[k]) * scales[k]));
    }
  } else {
    return Err(c.err("needs scales or sizes"));
  }
  // k + 2 < r avoids subtracting from the unsigned rank.
  for (size_t k = 0; k + 2 < r; ++k)
    if (out[k] != s[k]) return Err(c.err("only the last two dimensions can be resized"));
  // Checked before the tables are sized from the output's height and width.
  if (!checked_numel(out)) return Err(c.err("the output shape " + shape_str(out) + " is too large"));
  const std::string mode = c.node.attr_s("mode", "nearest");
  const std::string ctm = c.node.attr_s("coordinate_transformation_mode", c.opset < 11 ? "asymmetric" : "half_pixel");
  const std::string nm = c.node.attr_s("nearest_mode", "round_prefer_floor");
  Coord cm;
  if (ctm == "half_pixel") cm = Coord::half_pixel;
  else if (ctm == "pytorch_half_pixel") cm = Coord::pytorch_half_pixel;
  else if (ctm == "asymmetric") cm = Coord::asymmetric;
  else if (ctm == "align_corners") cm = Coord::align_corners;
  else if (ctm == "tf_half_pixel_for_nn") cm = Coord::tf_half_pixel_for_nn;
  else return Err(c.err("unsupported coordinate_transformation_mode " + ctm));
  Near near;
  if (nm == "round_prefer_floor") near = Near::round_prefer_floor;
  else if (nm == "round_prefer_ceil") near = Near::round_prefer_ceil;
  else if (nm == "floor") near = Near::floor;
  else if (nm == "ceil") near = Near::ceil;
  else return Err(c.err("unsupported nearest_mode " + nm));
  const bool linear = mode == "linear" || mode == "bilinear";
  if (!linear && mode != "nearest") return Err(c.err("unsupported mode " + mode));
  const int64_t ih = s[r - 2], iw = s[r - 1], oh = out[r - 2], ow = out[r - 1];
  // Per output row and column: source indices and weights.
  ResizeTables t;
  t.out = out;
  t.linear = linear;
  std::vector<int64_t>&y0 = t.y0, &y1 = t.y1, &x0 = t.x0, &x1 = t.x1;
  std::vector<float>&wy = t.wy, &wx = t.wx;
  y0.resize(oh), y1.resize(oh), x0.resize(ow), x1.resize(ow), wy.resize(oh), wx.resize(ow);
  // Fills the tables for one axis: a and b are the two source indices and w is the weight of b.
  auto axis_table = [&](int64_t in, int64_t o, float scale, std::vector<int64_t>& a, std::vector<int64_t>& b, std::vector<float>& w) {
    for (int64_t k = 0; k < o; ++k) {
      const float v = source_coord(cm, static_cast<float>(k), scale, in, o);
      if (linear) {
        // Clamping first repeats the edge pixel. For 2 pixels doubled with half_pixel, a is 0, 0,
        // 0, 1, b is 1 throughout and w is 0, 0.25, 0.75, 0.
        const float cv = std::clamp(v, 0.0f, static_cast<float>(in - 1));
        const int64_t lo = std::min<int64_t>(static_cast<int64_t>(std::floor(cv)), in - 1);
        a[k] = lo;
        b[k] = std::min<int64_t>(lo + 1, in - 1);
        w[k] = cv - static_cast<float>(lo);
      } else {
        // Rounding can step outside the source, for instance -0.25 with floor gives -1, so the
        // index is clamped after it.
        a[k] = b[k] = std::clamp<int64_t>(nearest(near, v), 0, in - 1);
        w[k] = 0;
      }
    }
  };
  axis_table(ih, oh, scales[r - 2], y0, y1, wy);
  axis_table(iw, ow, scales[r - 1], x0, x1, wx);
  return t;
}

static CompileResult compile_resize(CompileCtx& c) {
  auto t = resize_tables(c);
  if (!t) return Err(t.error());
  const Shape& s = c.in[0].shape;
  const size_t r = s.size();
  const Shape out = t->out;
  const bool linear = t->linear;
  // The tables become locals so that the [=] lambdas below capture their own copies, which outlive
  // this call.
  const std::vector<int64_t> y0 = std::move(t->y0), y1 = std::move(t->y1), x0 = std::move(t->x0), x1 = std::move(t->x1);
  const std::vector<float> wy = std::move(t->wy), wx = std::move(t->wx);
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  const int64_t ih = s[r - 2], iw = s[r - 1], oh = out[r - 2], ow = out[r - 1];
  // All leading dimensions together count the planes; the max guards against dividing by zero when
  // the output has no pixels.
  const int64_t planes = numel(out) / std::max<int64_t>(oh * ow, 1);
  if (c.in[0].blocked()) {
    // Channels-last: each output pixel mixes whole rows of C values. Channel blocks of B are
    // channels-last images of B channels, one per block (padding channels stay zero).
    const int block = channel_block(c.in[0].md, s);
    // Only channels-last and channel-blocked layouts can be read as images of pixel groups; for
    // others plain input is requested.
    if (!is_nhwc(c.in[0].md, s) && block == 0) {
      c.need_plain = true;
      return nullptr;
    }
    using tag = dnnl::memory::format_tag;
    // The output keeps the kind of layout the input has, because the kernel writes groups of ch
    // values just as it reads them.
    c.out[0].md = dnnl::memory::desc(dnnl::memory::dims(out.begin(), out.end()), dnnl::memory::data_type::f32,
                                     block == 0 ? tag::acdb : block == 16 ? tag::aBcd16b : tag::aBcd8b);
    // The block count rounds up: 2 images of 20 channels in blocks of 8 become 2 * 3 = 6 images
    // with 8 channels each.
    const int64_t n = block == 0 ? s[0] : s[0] * ((s[1] + block - 1) / block), ch = block == 0 ? s[1] : block;
    return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
      const float* x = static_cast<const float*>(in[0]);
      float* y = static_cast<float*>(o[0]);
      // One unit of work is one output row of one image, so threads write separate rows.
      parallel_for(n * oh, ow * ch, [&](int64_t b, int64_t e) {
        for (int64_t row = b; row < e; ++row) {
          const int64_t img = row / oh, i = row % oh;
          const float* src = x + img * ih * iw * ch;
          float* dst = y + row * ow * ch;
          for (int64_t j = 0; j < ow; ++j, dst += ch) {
            const float* p00 = src + (y0[i] * iw + x0[j]) * ch;
            if (!linear) {
              // Nearest mode needs just one source pixel, so its whole group of floats, 4 bytes
              // each, is copied.
              std::memcpy(dst, p00, static_cast<size_t>(ch) * 4);
              continue;
            }
            const float* p01 = src + (y0[i] * iw + x1[j]) * ch;
            const float* p10 = src + (y1[i] * iw + x0[j]) * ch;
            const float* p11 = src + (y1[i] * iw + x1[j]) * ch;
            const float fx = wx[j], fy = wy[i];
            for (int64_t k = 0; k < ch; ++k) {
              // Blends along x in the upper and lower source rows, then along y between the two
              // results. A weight of 0 leaves the first value in place for finite data.
              const float top = p00[k] + (p01[k] - p00[k]) * fx;
              const float bot = p10[k] + (p11[k] - p10[k]) * fx;
              dst[k] = top + (bot - top) * fy;
            }
          }
        }
      });
    });
  }
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    const float* x = static_cast<const float*>(in[0]);
    float* y = static_cast<float*>(o[0]);
    // Linear rows are given four times the cost of nearest ones, matching the four source values
    // read per output pixel.
    parallel_for(planes * oh, ow * (linear ? 4 : 1), [&](int64_t b, int64_t e) {
      for (int64_t row = b; row < e; ++row) {
        const int64_t p = row / oh, i = row % oh;
        const float* src = x + p * ih * iw;
        float* dst = y + row * ow;
        if (!linear) {
          // The source row is the same for the whole output row, so it is looked up once.
          const float* sr = src + y0[i] * iw;
          for (int64_t j = 0; j < ow; ++j) dst[j] = sr[x0[j]];
        } else {
          const float* ra = src + y0[i] * iw;
          const float* rb = src + y1[i] * iw;
          const float fy = wy[i];
          for (int64_t j = 0; j < ow; ++j) {
            const float fx = wx[j];
            const float top = ra[x0[j]] + (ra[x1[j]] - ra[x0[j]]) * fx;
            const float bot = rb[x0[j]] + (rb[x1[j]] - rb[x0[j]]) * fx;
            dst[j] = top + (bot - top) * fy;
          }
        }
      }
    });
  });
}

OpDef op_resize() {
  OpDef d;
  d.name = "Resize";
  // Room for X, roi, scales and sizes; the roi input is not read.
  d.max_inputs = 4;
  d.attrs = {{"mode", AttrKind::s}, {"coordinate_transformation_mode", AttrKind::s}, {"nearest_mode", AttrKind::s}};
  d.compile = compile_resize;
  // compile_resize inspects the input layout itself and asks for plain data when it cannot use it.
  d.layout_aware = true;
  return d;
}

}  // namespace nn::detail
