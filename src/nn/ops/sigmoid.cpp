// Sigmoid: 1 / (1 + exp(-x)).
#include "nn/ops/ops.hpp"
#include "nn/ops/unary.hpp"

namespace nn::detail {

// Leaves the type check, output shape and layout handling to compile_unary, then replaces its
// scalar kernel with one that runs sigmoid_fast on blocks of 4096 values.
static CompileResult compile_sigmoid(CompileCtx& c) {
  auto k = compile_unary(c, [](float x) { return 1.0f / (1.0f + exp_fast(-x)); });
  // An error, or the null kernel that comes with need_plain, has to go back as it is.
  if (!k || !*k) return k;
  // The same values, four at a time.
  const int64_t n = c.in[0].count();
  return make_kernel([n](RunCtx&, const void* const* in, void* const* o) {
    const float* x = static_cast<const float*>(in[0]);
    float* y = static_cast<float*>(o[0]);
    constexpr int64_t kBlock = 4096;
    parallel_for((n + kBlock - 1) / kBlock, kBlock, [&](int64_t b, int64_t e) {
      // The last block may be short: n = 5000 makes two blocks, the second with 904 values.
      const int64_t end = std::min(n, e * kBlock);
      sigmoid_fast(x + b * kBlock, y + b * kBlock, end - b * kBlock);
    });
  });
}

OpDef op_sigmoid() { return unary_def("Sigmoid", compile_sigmoid); }

}  // namespace nn::detail
