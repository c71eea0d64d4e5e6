// BatchNormalization at inference, per channel (dimension 1). Usually folded into the
// convolution before it when the model is loaded; this kernel covers the rest.
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Normalises each channel with four constant-per-channel parameters, reduced to one multiply and
// one add per element. Compilation checks the shapes and captures only the sizes and epsilon; the
// kernel reads the parameters from its inputs on each run.
static CompileResult compile_batch_normalization(CompileCtx& c) {
  const Shape& s = c.in[0].shape;
  if (s.size() < 2) return Err(c.err("needs an input of rank 2 or more"));
  const int64_t ch = s[1];
  for (size_t k = 1; k < 5; ++k)
    if (c.in[k].type != DType::f32 || c.in[k].count() != ch) return Err(c.err("parameters must have one value per channel"));
  const float eps = c.node.attr_f("epsilon", 1e-5f);
  int64_t inner = 1;
  // Stays 1 for a rank 2 input, where each row is a single value.
  for (size_t k = 2; k < s.size(); ++k) inner *= s[k];
  const int64_t outer = s[0];
  c.out[0].type = DType::f32;
  c.out[0].shape = s;
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    const float* x = static_cast<const float*>(in[0]);
    const float* g = static_cast<const float*>(in[1]);
    const float* b = static_cast<const float*>(in[2]);
    const float* mean = static_cast<const float*>(in[3]);
    const float* var = static_cast<const float*>(in[4]);
    float* y = static_cast<float*>(o[0]);
    parallel_for(outer * ch, inner, [&](int64_t r0, int64_t r1) {
      for (int64_t row = r0; row < r1; ++row) {
        // Rows go through the channels image by image: with 3 channels, row 4 is channel 1 of
        // image 1.
        const int64_t k = row % ch;
        // Expands (x - mean) / sqrt(var + eps) * g + b. Ignoring eps, g 2, var 4, mean 3 and b 1
        // give sc 1 and sh -2, so x 5 becomes 3.
        const float sc = g[k] / std::sqrt(var[k] + eps), sh = b[k] - mean[k] * sc;
        for (int64_t j = 0; j < inner; ++j) y[row * inner + j] = x[row * inner + j] * sc + sh;
      }
    });
  });
}

OpDef op_batch_normalization() {
  OpDef d;
  d.name = "BatchNormalization";
  d.min_inputs = d.max_inputs = 5;
  d.max_outputs = 1;
  d.attrs = {{"epsilon", AttrKind::f}, {"momentum", AttrKind::f}};
  d.compile = compile_batch_normalization;
  return d;
}

}  // namespace nn::detail
