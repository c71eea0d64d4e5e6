// GlobalAveragePool: the mean over every spatial position, per image and channel.
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

static CompileResult compile_global_average_pool(CompileCtx& c) {
  const Shape& s = c.in[0].shape;
  if (c.in[0].type != DType::f32 || s.size() < 3) return Err(c.err("needs a float input of rank 3 or more"));
  Shape out = s;
  int64_t len = 1;
  for (size_t k = 2; k < s.size(); ++k) {
    len *= s[k];
    out[k] = 1;
  }
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  const int64_t rows = s[0] * s[1];
  return make_kernel([rows, len](RunCtx&, const void* const* in, void* const* o) {
    const float* x = static_cast<const float*>(in[0]);
    float* y = static_cast<float*>(o[0]);
    parallel_for(rows, len, [&](int64_t b, int64_t e) {
      for (int64_t row = b; row < e; ++row) {
        float acc = 0;
        const float* p = x + row * len;
        for (int64_t j = 0; j < len; ++j) acc += p[j];
        y[row] = acc / static_cast<float>(len);
      }
    });
  });
}

OpDef op_global_average_pool() {
  OpDef d;
  d.name = "GlobalAveragePool";
  d.compile = compile_global_average_pool;
  return d;
}

}  // namespace nn::detail
