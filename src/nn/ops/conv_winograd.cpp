// Winograd F(2x2, 3x3): every 2x2 block of outputs (a tile) is computed from the 4x4 block of
// inputs around it as Y = A' [ (G g G') (.) (B' d B) ] A, 16 products per pair of channels
// instead of 36. Per chunk of tiles along one row: the inputs' transform V = B' d B for every
// tile and channel, then for each of the 16 positions one product of V (tiles x C) with the
// weights' transform U (C x M), then the outputs' transform with the bias and the fused
// activations. A chunk's V and products stay in the second-level cache.
//   B' = [1 0 -1 0; 0 1 1 0; 0 -1 1 0; 0 1 0 -1], G = [1 0 0; .5 .5 .5; .5 -.5 .5; 0 0 1],
//   A' = [1 1 1 0; 0 1 -1 -1].
#include "nn/ops/conv_winograd.hpp"

#include <immintrin.h>

#include "nn/ops/dnnl_util.hpp"
#include "nn/scratch.hpp"

namespace nn::detail {

namespace {

// Computes 3x3 convolutions of stride 1 on AVX2, eight channels to a vector. winograd_conv decides
// whether a node fits, transforms its weights and turns the input layout into two step sizes. run
// splits the work by image, tile row and chunk, and takes each chunk through transform_inputs,
// multiply and transform_outputs, in that order, in a buffer of its thread. Chunks write separate
// output pixels and share only constant data. The packing of the weights and the walk in multiply
// must agree on their order.
constexpr int64_t kChunk = 16;  // tiles per chunk
// Four rows of three vectors take 12 accumulators; three registers for a row of u and one for the
// broadcast value make up AVX2's 16. A larger value would also need more cases in multiply's
// switch.
constexpr int64_t kColumns = 24;  // output channels per product block: three vectors

// Lets these functions use AVX2 and FMA whatever the build's baseline is, so they may run only
// after avx2_core has said yes.
#define GT_AVX2 __attribute__((target("avx2,fma")))

// out[r][0 .. NV*8) = sum over k of v[r * ldv + k] * u[k][0 .. NV*8), for R rows.
template <int R, int NV>
GT_AVX2 void product(const float* v, int64_t ldv, const float* u, int64_t k, float* out, int64_t ldo) {
  // Fully unrolled, so that the accumulators live in registers (12 of the 16).
  __m256 acc[R][NV];
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 3
    for (int j = 0; j < NV; ++j) acc[r][j] = _mm256_setzero_ps();
  // Each step adds row kk of u, scaled by one value of v per output row, so u is read once, front
  // to back, for all R rows.
  for (int64_t kk = 0; kk < k; ++kk) {
    __m256 b[NV];
#pragma GCC unroll 3
    for (int j = 0; j < NV; ++j) b[j] = _mm256_loadu_ps(u + kk * NV * 8 + j * 8);
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      const __m256 a = _mm256_broadcast_ss(v + r * ldv + kk);
#pragma GCC unroll 3
      for (int j = 0; j < NV; ++j) acc[r][j] = _mm256_fmadd_ps(a, b[j], acc[r][j]);
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 3
    for (int j = 0; j < NV; ++j) _mm256_storeu_ps(out + r * ldo + j * 8, acc[r][j]);
}

// Rows go in fours and the rest in one smaller product: 7 tiles make a product of 4 and one of 3.
// R must be a compile-time constant for the unrolling, hence the switch.
template <int NV>
GT_AVX2 void product_rows(int64_t rows, const float* v, int64_t ldv, const float* u, int64_t k, float* out, int64_t ldo) {
  int64_t r = 0;
  for (; r + 4 <= rows; r += 4) product<4, NV>(v + r * ldv, ldv, u, k, out + r * ldo, ldo);
  switch (rows - r) {
    case 3: product<3, NV>(v + r * ldv, ldv, u, k, out + r * ldo, ldo); break;
    case 2: product<2, NV>(v + r * ldv, ldv, u, k, out + r * ldo, ldo); break;
    case 1: product<1, NV>(v + r * ldv, ldv, u, k, out + r * ldo, ldo); break;
    default: break;
  }
}

class WinogradKernel final : public Kernel {
 public:
  // pt and pl are the top and left pads, th and tw the tiles down and across. The end pads are not
  // kept: they show in oh and ow, and pixels beyond the input read as zero.
  int64_t n = 0, c = 0, h = 0, w = 0, m = 0, oh = 0, ow = 0, pt = 0, pl = 0, th = 0, tw = 0;
  int64_t block_step = 0, pixel_step = 0;  // input floats between channel blocks, between pixels
  dnnl::memory u;                           // per column block: [16][c][its columns]
  std::vector<float> bias;                  // m values, zeros when there is none
  std::vector<PostOp> post;
  bool relu_only = false, no_post = false;

  void run(RunCtx&, const void* const* in, void* const* out) const override {
    const float* x = static_cast<const float*>(in[0]);
    float* y = static_cast<float*>(out[0]);
    const int64_t chunks = (tw + kChunk - 1) / kChunk;
    parallel_for(n * th * chunks, kChunk * 16 * c * m / 8, [&](int64_t i0, int64_t i1) {
      thread_local ScratchBuffer buf;
      // V takes 16 * kChunk * c floats and the products follow with 16 * kChunk * m. Positions
      // keep the spacing of a full chunk even when the last one in a row has fewer tiles. With 64
      // channels on both sides this is 128 KiB.
      float* v = static_cast<float*>(buf.get(static_cast<size_t>(16 * kChunk * (c + m)) * sizeof(float)));
      float* p = v + 16 * kChunk * c;
      for (int64_t i = i0; i < i1; ++i) {
        // Chunks vary fastest, then tile rows, then images. With th 5 and 3 chunks, i = 22 is
        // image 1, tile row 2, first tile 16.
        const int64_t img = i / (th * chunks), ty = i / chunks % th, tx0 = i % chunks * kChunk;
        const int64_t tiles = std::min(kChunk, tw - tx0);
        transform_inputs(x + img * c * h * w, ty, tx0, tiles, v);
        multiply(v, tiles, p);
        transform_outputs(p, ty, tx0, tiles, y + img * m * oh * ow);
      }
    });
  }

 private:
  GT_AVX2 void transform_inputs(const float* x, int64_t ty, int64_t tx0, int64_t tiles, float* v) const {
    // Tiles advance by two pixels while reading four, so neighbours overlap by two. With a pad of
    // 1, tile row 0 reads rows -1 to 2 and tile row 1 rows 1 to 4.
    const int64_t iy0 = 2 * ty - pt;
    const int64_t stride = kChunk * c;  // between positions
    for (int64_t t = 0; t < tiles; ++t) {
      const int64_t ix0 = 2 * (tx0 + t) - pl;
      // A tile wholly inside skips the test per pixel. For the others the zeros stand in for the
      // padding, and for rows or columns past the input that an odd output size makes the last
      // tile read.
      const bool inside = iy0 >= 0 && iy0 + 4 <= h && ix0 >= 0 && ix0 + 4 <= w;
      for (int64_t cb = 0; cb < c / 8; ++cb) {
        const float* base = x + cb * block_step;
        __m256 d[4][4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
          for (int j = 0; j < 4; ++j) {
            const int64_t yy = iy0 + i, xx = ix0 + j;
            d[i][j] = inside || (yy >= 0 && yy < h && xx >= 0 && xx < w)
                          ? _mm256_loadu_ps(base + (yy * w + xx) * pixel_step)
                          : _mm256_setzero_ps();
          }
        __m256 r[4][4];
#pragma GCC unroll 4
        // B' is applied down the columns here and along the rows in the next loop.
        for (int j = 0; j < 4; ++j) {
          r[0][j] = _mm256_sub_ps(d[0][j], d[2][j]);
          r[1][j] = _mm256_add_ps(d[1][j], d[2][j]);
          r[2][j] = _mm256_sub_ps(d[2][j], d[1][j]);
          r[3][j] = _mm256_sub_ps(d[1][j], d[3][j]);
        }
        // V is laid out as [16][kChunk][c], so each position is a tiles x c matrix that product
        // can read directly.
        float* o = v + t * c + cb * 8;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
          _mm256_storeu_ps(o + (i * 4 + 0) * stride, _mm256_sub_ps(r[i][0], r[i][2]));
          _mm256_storeu_ps(o + (i * 4 + 1) * stride, _mm256_add_ps(r[i][1], r[i][2]));
          _mm256_storeu_ps(o + (i * 4 + 2) * stride, _mm256_sub_ps(r[i][2], r[i][1]));
          _mm256_storeu_ps(o + (i * 4 + 3) * stride, _mm256_sub_ps(r[i][1], r[i][3]));
        }
      }
    }
  }

  GT_AVX2 void multiply(const float* v, int64_t tiles, float* p) const {
    const float* ub = static_cast<const float*>(u.get_data_handle());
    for (int64_t m0 = 0; m0 < m; m0 += kColumns) {
      // With 40 output channels the blocks have 24 and 16 columns, so nv is 3 and then 2. m is a
      // multiple of 8, so the default case below is exactly one vector.
      const int64_t nv = std::min(kColumns, m - m0) / 8;
      for (int64_t pos = 0; pos < 16; ++pos) {
        const float* vp = v + pos * kChunk * c;
        float* pp = p + pos * kChunk * m + m0;
        switch (nv) {
          case 3: product_rows<3>(tiles, vp, c, ub, c, pp, m); break;
          case 2: product_rows<2>(tiles, vp, c, ub, c, pp, m); break;
          default: product_rows<1>(tiles, vp, c, ub, c, pp, m); break;
        }
        // ub only moves forward, past one position of one column block at a time.
        ub += c * nv * 8;
      }
    }
  }

  GT_AVX2 void transform_outputs(const float* p, int64_t ty, int64_t tx0, int64_t tiles, float* y) const {
    const int64_t stride = kChunk * m;
    // An odd output size leaves half a tile at the edge: with oh 5, tile row 2 has one row, and
    // with ow 5 three tiles cover 5 columns, not 6.
    const int64_t rows = std::min<int64_t>(2, oh - 2 * ty);
    const int64_t x0 = 2 * tx0, cols = std::min(2 * tiles, ow - x0);
    const __m256 zero = _mm256_setzero_ps();
    for (int64_t ob = 0; ob < m / 8; ++ob) {
      const __m256 b = _mm256_loadu_ps(bias.data() + ob * 8);
      float* plane = y + ob * oh * ow * 8;
      for (int64_t t = 0; t < tiles; ++t) {
        const float* q = p + t * m + ob * 8;
        __m256 s[2][4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
          const __m256 a0 = _mm256_loadu_ps(q + (0 * 4 + j) * stride), a1 = _mm256_loadu_ps(q + (1 * 4 + j) * stride);
          const __m256 a2 = _mm256_loadu_ps(q + (2 * 4 + j) * stride), a3 = _mm256_loadu_ps(q + (3 * 4 + j) * stride);
          s[0][j] = _mm256_add_ps(_mm256_add_ps(a0, a1), a2);
          s[1][j] = _mm256_sub_ps(_mm256_sub_ps(a1, a2), a3);
        }
        const int64_t xx = 2 * (tx0 + t);
        for (int64_t i = 0; i < rows; ++i) {
          __m256 y0 = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(s[i][0], s[i][1]), s[i][2]), b);
          __m256 y1 = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(s[i][1], s[i][2]), s[i][3]), b);
          if (relu_only) {
            y0 = _mm256_max_ps(y0, zero);
            y1 = _mm256_max_ps(y1, zero);
          }
          float* row = plane + ((2 * ty + i) * ow + xx) * 8;
          _mm256_storeu_ps(row, y0);
          // Past an odd width the second column would land on the first pixel of the next row, or
          // beyond the plane.
          if (xx + 1 < ow) _mm256_storeu_ps(row + 8, y1);
        }
      }
      // Covers exactly the pixels this chunk wrote, so each is activated once and no other
      // thread's pixels are touched.
      if (!no_post && !relu_only)
        for (int64_t i = 0; i < rows; ++i) apply_post_ops(post, plane + ((2 * ty + i) * ow + x0) * 8, cols * 8);
    }
  }
};

// The comparison is exact: where oneDNN reports an AVX-512 level this is false, and winograd_conv
// returns null.
bool avx2_core() {
  const dnnl::cpu_isa isa = dnnl::get_effective_cpu_isa();
  return isa == dnnl::cpu_isa::avx2 || isa == dnnl::cpu_isa::avx2_vnni;
}

}  // namespace

std::unique_ptr<Kernel> winograd_conv(CompileCtx& c, const Window& win, int64_t group, const Shape& out) {
  static const bool avx2 = avx2_core();
  const TensorInfo& x = c.in[0];
  const TensorInfo& wt = c.in[1];
  const TensorInfo& b = c.input(2);
  if (!avx2 || group != 1 || win.kernel != std::vector<int64_t>{3, 3} || win.strides != std::vector<int64_t>{1, 1} ||
      win.dilations != std::vector<int64_t>{1, 1})
    return nullptr;
  const int64_t ch = x.shape[1], m = wt.shape[0];
  // Both transforms load and store whole vectors of 8 channels, with no code for a remainder.
  if (ch % 8 || m % 8 || ch < 16) return nullptr;
  const bool nhwc = is_nhwc(x.md, x.shape);
  if (!nhwc && channel_block(x.md, x.shape) != 8) return nullptr;
  auto k = std::make_unique<WinogradKernel>();
  k->n = x.shape[0];
  k->c = ch;
  k->h = x.shape[2];
  k->w = x.shape[3];
  k->m = m;
  k->oh = out[2];
  k->ow = out[3];
  k->pt = win.pad_begin[0];
  k->pl = win.pad_begin[1];
  k->th = (k->oh + 1) / 2;
  k->tw = (k->ow + 1) / 2;
  // Channels-last has the next 8 channels right beside these and the next pixel ch floats on;
  // 8-channel blocks have them a whole plane of h * w * 8 floats on and 8 floats on.
  k->block_step = nhwc ? 8 : k->h * k->w * 8;
  k->pixel_step = nhwc ? ch : 8;
  // U = G g G' per pair of channels, in double, stored per block of output columns; made once
  // per model and shared by its plans.
  const float* g = wt.constant->f.data();
  const dnnl::memory::desc u_md({16 * ch * m}, dnnl::memory::data_type::f32, dnnl::memory::format_tag::a);
  k->u = c.weights->get(wt.constant, u_md, [&](float* dst) {
    // Column block, position, input channel, column: the order in which multiply and product read.
    // With 40 outputs, the first 16 * ch * 24 floats belong to columns 0 to 23.
    for (int64_t m0 = 0; m0 < m; m0 += kColumns) {
      const int64_t cols = std::min(kColumns, m - m0);
      for (int64_t pos = 0; pos < 16; ++pos) {
        const int64_t pi = pos / 4, pj = pos % 4;
        for (int64_t ci = 0; ci < ch; ++ci)
          for (int64_t col = 0; col < cols; ++col) {
            const float* f = g + ((m0 + col) * ch + ci) * 9;
            static const double G[4][3] = {{1, 0, 0}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0, 0, 1}};
            double s = 0;
            for (int a = 0; a < 3; ++a)
              for (int e = 0; e < 3; ++e) s += G[pi][a] * f[a * 3 + e] * G[pj][e];
            *dst++ = static_cast<float>(s);
          }
      }
    }
  });
  // Zeros let transform_outputs add a bias without asking whether there is one.
  k->bias.assign(static_cast<size_t>(m), 0.0f);
  if (b.present) std::copy(b.constant->f.begin(), b.constant->f.end(), k->bias.begin());
  k->post = c.node.post;
  k->no_post = k->post.empty();
  k->relu_only = k->post.size() == 1 && k->post[0].kind == PostOp::relu;
  c.out[0].md = dnnl::memory::desc(dnnl::memory::dims(out.begin(), out.end()), dnnl::memory::data_type::f32,
                                   dnnl::memory::format_tag::nChw8c);
  return k;
}

}  // namespace nn::detail
