// Two ConvTransposes in a row whose strides equal their kernels, without padding or groups
// (the detector's head: 2x2 to 24 channels with ReLU, then 2x2 to one channel with Sigmoid):
// each input pixel writes its own tile of the final output. The first is a 1x1 convolution to
// kh1 * kw1 * M1 channels with its bias and activations as post-ops; the second is one 1x1
// convolution over all of those tiles at once (block-diagonal weights, one block per tile of
// the first), so the first's output is never spread out and read again; then one pass puts each
// pixel's values in place with the second's bias and activations. The load-time rewrite
// (fuse_conv_transpose_pairs) makes this node from the two; inputs: X, W1, B1, W2, B2 (the
// biases may be empty).
#include "nn/ops/dnnl_util.hpp"
#include "nn/ops/ops.hpp"
#include "nn/scratch.hpp"

#include <immintrin.h>

#include <optional>

namespace nn::detail {

namespace {

struct Stage {
  int64_t kh = 0, kw = 0, m = 0;
};

// The kernel of a ConvTranspose node whose stride equals its kernel, with no padding, no
// dilation and one group; nothing otherwise.
std::optional<Stage> tile_stage(const Node& n, const TensorInfo& w) {
  if (n.attr_i("group", 1) != 1 || w.shape.size() != 4 || !w.constant || w.type != DType::f32) return std::nullopt;
  const std::vector<int64_t> k{w.shape[2], w.shape[3]};
  if (n.attr_ints("kernel_shape", k) != k || n.attr_ints("strides", {1, 1}) != k ||
      n.attr_ints("dilations", {1, 1}) != std::vector<int64_t>{1, 1} ||
      n.attr_ints("pads", {0, 0, 0, 0}) != std::vector<int64_t>{0, 0, 0, 0} ||
      n.attr_ints("output_padding", {0, 0}) != std::vector<int64_t>{0, 0} || n.has("output_shape") ||
      (n.attr_s("auto_pad", "NOTSET") != "NOTSET" && n.attr_s("auto_pad", "NOTSET") != "VALID"))
    return std::nullopt;
  return Stage{k[0], k[1], w.shape[1]};
}

class PairKernel final : public Kernel {
 public:
  dnnl::convolution_forward first, second;
  dnnl::memory::desc src, mid1, mid2, scratch1, scratch2;
  dnnl::memory w1, b1, w2;
  bool has_b1 = false;
  std::optional<dnnl::reorder> to_src;
  dnnl::memory::desc given;
  int64_t n = 0, h = 0, w = 0, m2 = 0, kh1 = 0, kw1 = 0, kh2 = 0, kw2 = 0;
  std::vector<float> bias2;
  std::vector<PostOp> post2;
  // The common head (one output channel, 2x2 second tiles, first tiles of whole vectors): the
  // second stage as four dot products per first tile, written straight into the output, on
  // AVX2 cores. w2t holds the second's weights per output position: [4][M1].
  bool direct = false;
  int64_t m1 = 0;
  std::vector<float> w2t;

  void run(RunCtx& ctx, const void* const* in, void* const* out) const override {
    thread_local ScratchBuffer src_buf, buf1, buf2;
    dnnl::memory s;
    if (to_src) {
      s = dnnl::memory(src, cpu_engine(), src_buf.get(src.get_size()));
      dnnl::memory g(given, cpu_engine(), const_cast<void*>(in[0]));
      to_src->execute(*ctx.stream, g, s);
    } else {
      s = dnnl::memory(src, cpu_engine(), const_cast<void*>(in[0]));
    }
    dnnl::memory t1(mid1, cpu_engine(), buf1.get(mid1.get_size()));
    std::unordered_map<int, dnnl::memory> a1{{DNNL_ARG_SRC, s}, {DNNL_ARG_WEIGHTS, w1}, {DNNL_ARG_DST, t1}};
    if (has_b1) a1.emplace(DNNL_ARG_BIAS, b1);
    execute(ctx, first, scratch1, std::move(a1));
    if (direct) {
      ctx.stream->wait();
      second_in_place(static_cast<const float*>(t1.get_data_handle()), static_cast<float*>(out[0]));
      return;
    }
    float* t2 = static_cast<float*>(buf2.get(mid2.get_size()));
    execute(ctx, second, scratch2,
            {{DNNL_ARG_SRC, t1}, {DNNL_ARG_WEIGHTS, w2}, {DNNL_ARG_DST, dnnl::memory(mid2, cpu_engine(), t2)}});
    ctx.stream->wait();
    spread(t2, static_cast<float*>(out[0]));
  }

 private:
  // Per input row: its four output rows, then bias and activations over them while they are
  // in the cache.
  void second_in_place(const float* t, float* y) const {
    const int64_t ow = w * 4, t1 = 4 * m1;
    const float add = bias2.empty() ? 0.0f : bias2[0];
    parallel_for(n * h, w * t1, [&](int64_t r0, int64_t r1) {
      for (int64_t r = r0; r < r1; ++r) {
        float* rows = y + r * 4 * ow;
        second_row(t + r * w * t1, rows, ow);
        if (add != 0.0f)
          for (int64_t k = 0; k < 4 * ow; ++k) rows[k] += add;
        apply_post_ops(post2, rows, 4 * ow);
      }
    });
  }

  __attribute__((target("avx2,fma"))) void second_row(const float* t, float* rows, int64_t ow) const {
    const int64_t t1 = 4 * m1;
    for (int64_t xx = 0; xx < w; ++xx)
      for (int64_t tile = 0; tile < 4; ++tile) {
        const float* v = t + xx * t1 + tile * m1;
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (int64_t q = 0; q < m1; q += 8) {
          const __m256 x = _mm256_loadu_ps(v + q);
          a0 = _mm256_fmadd_ps(x, _mm256_loadu_ps(w2t.data() + q), a0);
          a1 = _mm256_fmadd_ps(x, _mm256_loadu_ps(w2t.data() + m1 + q), a1);
          a2 = _mm256_fmadd_ps(x, _mm256_loadu_ps(w2t.data() + 2 * m1 + q), a2);
          a3 = _mm256_fmadd_ps(x, _mm256_loadu_ps(w2t.data() + 3 * m1 + q), a3);
        }
        // The four sums side by side: (0, 0), (0, 1), (1, 0), (1, 1) of the second tile.
        const __m256 s = _mm256_hadd_ps(_mm256_hadd_ps(a0, a1), _mm256_hadd_ps(a2, a3));
        const __m128 sum = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
        const int64_t i1 = tile / 2, j1 = tile % 2;
        float* top = rows + (i1 * 2) * ow + xx * 4 + j1 * 2;
        _mm_storel_pi(reinterpret_cast<__m64*>(top), sum);
        _mm_storeh_pi(reinterpret_cast<__m64*>(top + ow), sum);
      }
  }

  // One plain output row at a time: each value from its pixel's tiles, then bias and
  // activations over the row.
  void spread(const float* t, float* y) const {
    const int64_t fh = kh1 * kh2, fw = kw1 * kw2, oh = h * fh, ow = w * fw;
    const int64_t k2 = kh2 * kw2 * m2, per_pixel = kh1 * kw1 * k2;
    parallel_for(n * m2 * oh, ow, [&](int64_t r0, int64_t r1) {
      for (int64_t r = r0; r < r1; ++r) {
        const int64_t img = r / (m2 * oh), c = r / oh % m2, oy = r % oh;
        const int64_t yy = oy / fh, i1 = oy % fh / kh2, i2 = oy % kh2;
        const float add = bias2.empty() ? 0.0f : bias2[c];
        const float* px = t + (img * h + yy) * w * per_pixel + (i1 * kw1) * k2 + (i2 * kw2) * m2 + c;
        float* row = y + r * ow;
        for (int64_t xx = 0; xx < w; ++xx)
          for (int64_t j1 = 0; j1 < kw1; ++j1)
            for (int64_t j2 = 0; j2 < kw2; ++j2) row[(xx * kw1 + j1) * kw2 + j2] = px[xx * per_pixel + j1 * k2 + j2 * m2] + add;
        apply_post_ops(post2, row, ow);
      }
    });
  }
};

}  // namespace

static CompileResult compile_conv_transpose_pair(CompileCtx& c) {
  auto unfuse = [&c]() -> CompileResult {
    c.unfuse = true;
    return nullptr;
  };
  if (!c.node.unfused || c.node.unfused->size() != 2 || c.in.size() != 5) return unfuse();
  const Node& na = (*c.node.unfused)[0];
  const Node& nb = (*c.node.unfused)[1];
  const TensorInfo& x = c.in[0];
  const TensorInfo& wa = c.in[1];
  const TensorInfo& ba = c.in[2];
  const TensorInfo& wb = c.in[3];
  const TensorInfo& bb = c.in[4];
  if (x.type != DType::f32 || x.shape.size() != 4) return unfuse();
  auto sa = tile_stage(na, wa), sb = tile_stage(nb, wb);
  const int64_t ch = x.shape[1];
  if (!sa || !sb || wa.shape[0] != ch || wb.shape[0] != sa->m || sb->m >= 8) return unfuse();
  if ((ba.present && (!ba.constant || ba.type != DType::f32 || ba.count() != sa->m)) ||
      (bb.present && (!bb.constant || bb.type != DType::f32 || bb.count() != sb->m)))
    return unfuse();
  auto k = std::make_unique<PairKernel>();
  k->n = x.shape[0];
  k->h = x.shape[2];
  k->w = x.shape[3];
  k->kh1 = sa->kh;
  k->kw1 = sa->kw;
  k->kh2 = sb->kh;
  k->kw2 = sb->kw;
  k->m2 = sb->m;
  const int64_t t1 = sa->kh * sa->kw * sa->m, k2 = sb->kh * sb->kw * sb->m, t2 = sa->kh * sa->kw * k2;
  const Shape out{k->n, sb->m, k->h * sa->kh * sb->kh, k->w * sa->kw * sb->kw};
  if (!checked_numel(out)) return unfuse();
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  c.flops = 2.0 * static_cast<double>(x.count()) * static_cast<double>(t1) +
            2.0 * static_cast<double>(numel(out) / k->m2 / (sb->kh * sb->kw)) * static_cast<double>(sa->m * k2);
  if (numel(out) == 0) return make_kernel([](RunCtx&, const void* const*, void* const*) {});
  using md = dnnl::memory::desc;
  using tag = dnnl::memory::format_tag;
  const auto f32 = dnnl::memory::data_type::f32;
  k->direct = sa->kh == 2 && sa->kw == 2 && sb->kh == 2 && sb->kw == 2 && sb->m == 1 && sa->m % 8 == 0 &&
              __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  try {
    const md given = x.blocked() ? x.md : plain_desc(x.shape);
    const dnnl::memory::dims xdims(x.shape.begin(), x.shape.end());
    const md mid1_want({k->n, t1, k->h, k->w}, f32, tag::acdb);
    const md mid2_want({k->n, t2, k->h, k->w}, f32, tag::acdb);
    const md w1_any({t1, ch, 1, 1}, f32, tag::any), b1_md({t1}, f32, tag::x);
    const md w2_any({t2, t1, 1, 1}, f32, tag::any);
    // The input as the producer gives it (or as oneDNN prefers a plain one), else channels-last:
    // oneDNN 2.6 has no AVX2 kernel from 8-channel blocks to channels-last and falls back to its
    // reference loop there (3.7 s for the detector's head instead of 2 ms).
    std::optional<dnnl::convolution_forward::primitive_desc> p1, p2;
    for (const md& src_want : {x.blocked() ? x.md : md(xdims, f32, tag::any), md(xdims, f32, tag::acdb)}) {
      // The first: [C, M1, kh, kw] as a 1x1 convolution's [(i, j, m1), C], its bias per tile.
      auto d1 = ba.present ? dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                             dnnl::algorithm::convolution_direct, src_want, w1_any,
                                                             b1_md, mid1_want, {1, 1}, {0, 0}, {0, 0}, {0, 0})
                           : dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                             dnnl::algorithm::convolution_direct, src_want, w1_any,
                                                             mid1_want, {1, 1}, {0, 0}, {0, 0}, {0, 0});
      p1.emplace(d1, make_attr(na.post), cpu_engine());
      // The second: tile (i1, j1) of the first feeds outputs (i1, j1, i2, j2, m2) only.
      if (!k->direct) {
        dnnl::convolution_forward::desc d2(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
                                           p1->dst_desc(), w2_any, mid2_want, {1, 1}, {0, 0}, {0, 0}, {0, 0});
        p2.emplace(d2, make_attr({}), cpu_engine());
      }
      if (!is_reference(*p1) && (k->direct || !is_reference(*p2))) break;
    }
    if (is_reference(*p1) || p1->dst_desc() != mid1_want ||
        (!k->direct && (is_reference(*p2) || p2->dst_desc() != mid2_want)))
      return unfuse();
    k->first = dnnl::convolution_forward(*p1);
    k->scratch1 = p1->scratchpad_desc();
    k->src = p1->src_desc();
    k->mid1 = p1->dst_desc();
    if (k->src != given) {
      k->given = given;
      k->to_src = dnnl::reorder(dnnl::reorder::primitive_desc(cpu_engine(), given, cpu_engine(), k->src));
    }
    const int64_t ta = sa->kh * sa->kw, tb = sb->kh * sb->kw;
    std::vector<float> v1(static_cast<size_t>(t1 * ch));
    const float* fa = wa.constant->f.data();
    for (int64_t cc = 0; cc < ch; ++cc)
      for (int64_t mm = 0; mm < sa->m; ++mm)
        for (int64_t t = 0; t < ta; ++t) v1[(t * sa->m + mm) * ch + cc] = fa[(cc * sa->m + mm) * ta + t];
    // Keyed by the first weights' values for the first, the second's for the second (each
    // layout made once per model).
    k->w1 = c.weights->get(wa.constant, md({t1, ch, 1, 1}, f32, tag::oihw), v1.data(), p1->weights_desc());
    const float* fb = wb.constant->f.data();
    if (k->direct) {
      k->m1 = sa->m;
      k->w2t.resize(static_cast<size_t>(4 * sa->m));
      for (int64_t u = 0; u < 4; ++u)
        for (int64_t mm = 0; mm < sa->m; ++mm) k->w2t[u * sa->m + mm] = fb[mm * 4 + u];
    } else {
      k->second = dnnl::convolution_forward(*p2);
      k->scratch2 = p2->scratchpad_desc();
      k->mid2 = p2->dst_desc();
      std::vector<float> v2(static_cast<size_t>(t2 * t1), 0.0f);
      for (int64_t t = 0; t < ta; ++t)
        for (int64_t m1 = 0; m1 < sa->m; ++m1)
          for (int64_t mm = 0; mm < sb->m; ++mm)
            for (int64_t u = 0; u < tb; ++u)
              v2[(t * k2 + u * sb->m + mm) * t1 + t * sa->m + m1] = fb[(m1 * sb->m + mm) * tb + u];
      k->w2 = c.weights->get(wb.constant, md({t2, t1, 1, 1}, f32, tag::oihw), v2.data(), p2->weights_desc());
    }
    if (ba.present) {
      k->has_b1 = true;
      k->b1 = dnnl::memory(b1_md, cpu_engine());
      float* tiled = static_cast<float*>(k->b1.get_data_handle());
      for (int64_t t = 0; t < ta; ++t)
        for (int64_t mm = 0; mm < sa->m; ++mm) tiled[t * sa->m + mm] = ba.constant->f[mm];
    }
  } catch (const dnnl::error&) {
    return unfuse();
  }
  if (bb.present) k->bias2 = bb.constant->f;
  k->post2 = nb.post;
  return k;
}

OpDef op_conv_transpose_pair() {
  OpDef d;
  d.name = "glyphtide.ConvTransposePair";
  d.min_inputs = 5;
  d.max_inputs = 5;
  d.compile = compile_conv_transpose_pair;
  d.layout_aware = true;
  return d;
}

}  // namespace nn::detail
