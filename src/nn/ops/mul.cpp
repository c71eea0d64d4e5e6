// Mul: element-wise, with broadcasting.
#include "nn/ops/binary.hpp"
#include "nn/ops/ops.hpp"

namespace nn::detail {

// Gives the shared binary compiler one product per element type; int64 uses wrapping_mul because
// overflow in a plain signed product is undefined.
static CompileResult compile_mul(CompileCtx& c) {
  return compile_binary(
      c, [](float x, float y) { return x * y; }, [](int64_t x, int64_t y) { return wrapping_mul(x, y); });
}

OpDef op_mul() { return binary_def("Mul", compile_mul); }

}  // namespace nn::detail
