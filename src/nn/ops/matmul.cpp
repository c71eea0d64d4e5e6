// MatMul with numpy semantics: 1-D operands promoted, batch dimensions broadcast.
#include <oneapi/dnnl/dnnl.h>

#include "nn/ops/ops.hpp"
#include "nn/ops/dnnl_util.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Output tiles of one sgemm call each, at most this large.
constexpr int64_t kTileRows = 256, kTileCols = 256;

static CompileResult compile_matmul(CompileCtx& c) {
  const TensorInfo& a = c.in[0];
  const TensorInfo& b = c.in[1];
  if (a.type != DType::f32 || b.type != DType::f32) return Err(c.err("needs float inputs"));
  if (a.shape.empty() || b.shape.empty()) return Err(c.err("inputs must have rank 1 or more"));
  Shape sa = a.shape, sb = b.shape;
  const bool a1 = sa.size() == 1, b1 = sb.size() == 1;
  if (a1) sa.insert(sa.begin(), 1);
  if (b1) sb.push_back(1);
  const int64_t m = sa[sa.size() - 2], k = sa.back(), n = sb.back();
  if (sb[sb.size() - 2] != k) return Err(c.err("shapes " + shape_str(a.shape) + " and " + shape_str(b.shape) + " do not multiply"));
  Shape ba(sa.begin(), sa.end() - 2), bb(sb.begin(), sb.end() - 2);
  auto batch = broadcast_shapes(ba, bb);
  if (!batch) return Err(c.err(batch.error()));
  Shape out = *batch;
  if (!a1) out.push_back(m);
  if (!b1) out.push_back(n);
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  const int64_t batches = numel(*batch);
  c.flops = 2.0 * static_cast<double>(batches) * static_cast<double>(m) * static_cast<double>(k) * static_cast<double>(n);
  if (numel(out) == 0) return make_kernel([](RunCtx&, const void* const*, void* const*) {});
  // Offsets of each batch's matrices in A and B.
  std::vector<int64_t> oa(batches), ob(batches);
  {
    const auto sta = broadcast_strides(ba, *batch), stb = broadcast_strides(bb, *batch);
    for (int64_t t = 0; t < batches; ++t) {
      int64_t rest = t, xa = 0, xb = 0;
      for (size_t d = batch->size(); d-- > 0;) {
        const int64_t i = rest % (*batch)[d];
        rest /= (*batch)[d];
        xa += i * sta[d];
        xb += i * stb[d];
      }
      oa[t] = xa * m * k;
      ob[t] = xb * k * n;
    }
  }
  // One B for every batch and A batches stored back to back: a single tall product.
  bool single = batches > 1;
  for (int64_t t = 0; t < batches && single; ++t) single = ob[t] == 0 && oa[t] == t * m * k;
  const std::vector<PostOp> post = c.node.post;
  // The product is cut into tiles of a fixed size, each one single-threaded sgemm call: the
  // library's own threading splits the sums differently for different thread counts on some
  // cores, and a picture must read the same on one core as on eight.
  const int64_t rows = single ? batches * m : m, mats = single ? 1 : batches;
  // Tiles of equal size (a short last one left the thread that got it idle while the others
  // worked on full ones: the recogniser's last product, 320 x 6625, ran as 13 tiles of 256 rows
  // and 13 of 64).
  const int64_t row_tiles = (rows + kTileRows - 1) / kTileRows, col_tiles = (n + kTileCols - 1) / kTileCols;
  const int64_t tm = (rows + row_tiles - 1) / row_tiles, tn = (n + col_tiles - 1) / col_tiles;
  const int64_t tiles = mats * row_tiles * col_tiles;
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    const float* pa = static_cast<const float*>(in[0]);
    const float* pb = static_cast<const float*>(in[1]);
    float* py = static_cast<float*>(o[0]);
    auto run_tiles = [&](int64_t t0, int64_t t1) {
      const OneThreadScope one_thread(!omp_in_parallel());
      for (int64_t t = t0; t < t1; ++t) {
        const int64_t mat = t / (row_tiles * col_tiles), i = t / col_tiles % row_tiles * tm, j = t % col_tiles * tn;
        const float* a0 = pa + (single ? 0 : oa[mat]) + i * k;
        const float* b0 = pb + (single ? 0 : ob[mat]) + j;
        float* y0 = py + mat * rows * n + i * n + j;
        dnnl_sgemm('N', 'N', std::min(tm, rows - i), std::min(tn, n - j), k, 1.0f, a0, k, b0, n, 0.0f, y0, n);
      }
    };
    parallel_for(tiles, tm * tn * k / 8, run_tiles);
    if (!post.empty()) apply_post_ops(post, py, batches * m * n);
  });
}

OpDef op_matmul() {
  OpDef d;
  d.name = "MatMul";
  d.min_inputs = d.max_inputs = 2;
  d.compile = compile_matmul;
  return d;
}

}  // namespace nn::detail
