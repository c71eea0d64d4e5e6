// Pow: element-wise power with broadcasting.
#include "nn/ops/binary.hpp"
#include "nn/ops/ops.hpp"

namespace nn::detail {

// Element-wise power, with a shortcut that squares float input directly when the exponent is a
// constant single 2. Other cases go to compile_binary.
static CompileResult compile_pow(CompileCtx& c) {
  const TensorInfo& e = c.in[1];
  // A constant scalar exponent of 2 (layer normalisation) is a plain square.
  if (c.in[0].type == DType::f32 && e.constant && e.count() == 1 && e.constant->as_double(0) == 2.0) {
    auto out = broadcast_shapes(c.in[0].shape, e.shape);
    if (!out) return Err(c.err(out.error()));
    c.out[0].type = DType::f32;
    c.out[0].shape = *out;
    const int64_t n = numel(*out);
    if (c.in[0].blocked()) {
      // Squaring walks the buffer in storage order, so it needs a layout without padding: 12
      // channels in blocks of 8 occupy 16, and the sizes differ.
      if (static_cast<int64_t>(c.in[0].md.get_size()) != n * 4) {
        c.need_plain = true;
        return nullptr;
      }
      c.out[0].md = c.in[0].md;
    }
    if (n == c.in[0].count())
      return make_kernel([n](RunCtx&, const void* const* in, void* const* o) {
        const float* x = static_cast<const float*>(in[0]);
        float* y = static_cast<float*>(o[0]);
        // Work is cut into blocks of 1024 and the last is trimmed to n: 1500 elements make 2
        // blocks, the second ending at 1500.
        parallel_for(n / 1024 + 1, 1024, [&](int64_t b, int64_t en) {
          for (int64_t k = b * 1024; k < std::min(n, en * 1024); ++k) y[k] = x[k] * x[k];
        });
      });
  }
  return compile_binary(
      c, [](float x, float y) { return std::pow(x, y); },
      [](int64_t x, int64_t y) { return float_to_int64(std::pow(static_cast<double>(x), static_cast<double>(y))); });
}

OpDef op_pow() { return binary_def("Pow", compile_pow); }

}  // namespace nn::detail
