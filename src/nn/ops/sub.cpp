// Sub: element-wise, with broadcasting.
#include "nn/ops/binary.hpp"
#include "nn/ops/ops.hpp"

namespace nn::detail {

// Hands compile_binary one lambda for floats and one for integers, where wrapping_sub avoids the
// undefined overflow of signed subtraction.
static CompileResult compile_sub(CompileCtx& c) {
  return compile_binary(
      c, [](float x, float y) { return x - y; }, [](int64_t x, int64_t y) { return wrapping_sub(x, y); });
}

OpDef op_sub() { return binary_def("Sub", compile_sub); }

}  // namespace nn::detail
