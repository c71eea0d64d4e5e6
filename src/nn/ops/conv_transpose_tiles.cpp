// ConvTranspose whose stride equals its kernel (k2 s2, no padding, one group): each input pixel
// writes its own kh x kw tile of the output. That is a 1x1 convolution to kh * kw * M channels
// on oneDNN's fast kernels, then one pass that spreads each pixel's channels over its tile with
// the bias and activations. oneDNN 2.6's deconvolution takes 3-4 times as long for the
// detector's head.
#include "nn/ops/conv_transpose_tiles.hpp"

#include "nn/scratch.hpp"

namespace nn::detail {

namespace {

class TileKernel final : public Kernel {
 public:
  dnnl::convolution_forward prim;
  dnnl::memory::desc src, mid, scratch;  // mid: [N, kh * kw * M, H, W] channels-last
  dnnl::memory weights;
  std::optional<dnnl::reorder> to_src;
  dnnl::memory::desc given;
  int64_t n = 0, m = 0, h = 0, w = 0, kh = 0, kw = 0;
  bool nhwc_out = false;  // else plain
  std::vector<float> bias;
  std::vector<PostOp> post;

  void run(RunCtx& ctx, const void* const* in, void* const* out) const override {
    thread_local ScratchBuffer src_buf, mid_buf;
    dnnl::memory s;
    if (to_src) {
      s = dnnl::memory(src, cpu_engine(), src_buf.get(src.get_size()));
      dnnl::memory g(given, cpu_engine(), const_cast<void*>(in[0]));
      to_src->execute(*ctx.stream, g, s);
    } else {
      s = dnnl::memory(src, cpu_engine(), const_cast<void*>(in[0]));
    }
    float* t = static_cast<float*>(mid_buf.get(mid.get_size()));
    execute(ctx, prim, scratch,
            {{DNNL_ARG_SRC, s}, {DNNL_ARG_WEIGHTS, weights}, {DNNL_ARG_DST, dnnl::memory(mid, cpu_engine(), t)}});
    ctx.stream->wait();
    spread(t, static_cast<float*>(out[0]));
  }

 private:
  // One output row at a time: filled from the tiles, then bias and activations over the row.
  void spread(const float* t, float* y) const {
    const int64_t oh = h * kh, ow = w * kw, k = kh * kw * m;
    const float* b = bias.empty() ? nullptr : bias.data();
    if (nhwc_out) {
      parallel_for(n * oh, ow * m, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
          const int64_t img = r / oh, oy = r % oh, i = oy % kh;
          float* row = y + r * ow * m;
          const float* px = t + (img * h + oy / kh) * w * k;
          for (int64_t x = 0; x < w; ++x)
            for (int64_t j = 0; j < kw; ++j) {
              const float* from = px + x * k + (i * kw + j) * m;
              float* to = row + (x * kw + j) * m;
              if (b) {
#pragma omp simd
                for (int64_t c = 0; c < m; ++c) to[c] = from[c] + b[c];
              } else {
                std::copy(from, from + m, to);
              }
            }
          apply_post_ops(post, row, ow * m);
        }
      });
      return;
    }
    parallel_for(n * m * oh, ow, [&](int64_t r0, int64_t r1) {
      for (int64_t r = r0; r < r1; ++r) {
        const int64_t img = r / (m * oh), c = r / oh % m, oy = r % oh, i = oy % kh;
        float* row = y + r * ow;
        const float* px = t + (img * h + oy / kh) * w * k + i * kw * m + c;
        const float add = b ? b[c] : 0.0f;
        for (int64_t x = 0; x < w; ++x)
          for (int64_t j = 0; j < kw; ++j) row[x * kw + j] = px[x * k + j * m] + add;
        apply_post_ops(post, row, ow);
      }
    });
  }
};

}  // namespace

std::unique_ptr<Kernel> tiled_conv_transpose(CompileCtx& c, const Window& win, const Shape& out) {
  const TensorInfo& x = c.in[0];
  const TensorInfo& wt = c.in[1];
  const TensorInfo& b = c.input(2);
  if (c.node.attr_i("group", 1) != 1 || wt.shape.size() != 4) return nullptr;
  for (size_t d = 0; d < 2; ++d)
    if (win.strides[d] != win.kernel[d] || win.dilations[d] != 1 || win.pad_begin[d] || win.pad_end[d] ||
        out[2 + d] != x.shape[2 + d] * win.kernel[d])
      return nullptr;
  using md = dnnl::memory::desc;
  using tag = dnnl::memory::format_tag;
  const auto f32 = dnnl::memory::data_type::f32;
  auto k = std::make_unique<TileKernel>();
  k->n = x.shape[0];
  k->m = wt.shape[1];
  k->h = x.shape[2];
  k->w = x.shape[3];
  k->kh = win.kernel[0];
  k->kw = win.kernel[1];
  const int64_t ch = x.shape[1], tiles = k->kh * k->kw * k->m;
  // Outputs with very few channels stay plain, as the other kernels keep them.
  k->nhwc_out = k->m >= 8;
  try {
    const md src_want = x.blocked() ? x.md : md(dnnl::memory::dims(x.shape.begin(), x.shape.end()), f32, tag::any);
    const md mid_want({k->n, tiles, k->h, k->w}, f32, tag::acdb);
    const md w_any({tiles, ch, 1, 1}, f32, tag::any);
    dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
                                         src_want, w_any, mid_want, {1, 1}, {0, 0}, {0, 0}, {0, 0});
    dnnl::convolution_forward::primitive_desc pd(desc, make_attr({}), cpu_engine());
    k->prim = dnnl::convolution_forward(pd);
    k->scratch = pd.scratchpad_desc();
    k->src = pd.src_desc();
    k->mid = pd.dst_desc();
    if (!x.blocked() && k->src != plain_desc(x.shape)) {
      k->given = plain_desc(x.shape);
      k->to_src = dnnl::reorder(dnnl::reorder::primitive_desc(cpu_engine(), k->given, cpu_engine(), k->src));
    }
    // The file's [C, M, kh, kw] as a 1x1 convolution's [(i, j, m), C].
    std::vector<float> w1(static_cast<size_t>(tiles * ch));
    const float* wf = wt.constant->f.data();
    for (int64_t cc = 0; cc < ch; ++cc)
      for (int64_t mm = 0; mm < k->m; ++mm)
        for (int64_t t = 0; t < k->kh * k->kw; ++t) w1[(t * k->m + mm) * ch + cc] = wf[(cc * k->m + mm) * k->kh * k->kw + t];
    k->weights = c.weights->get(wt.constant, md({tiles, ch, 1, 1}, f32, tag::oihw), w1.data(), pd.weights_desc());
  } catch (const dnnl::error&) {
    return nullptr;  // the deconvolution primitive does it
  }
  if (b.present) k->bias = b.constant->f;
  k->post = c.node.post;
  if (k->nhwc_out) c.out[0].md = md(dnnl::memory::dims(out.begin(), out.end()), f32, tag::acdb);
  return k;
}

}  // namespace nn::detail
