// Div: element-wise, with broadcasting. Integer division truncates; by zero it gives 0.
#include "nn/ops/binary.hpp"
#include "nn/ops/ops.hpp"

namespace nn::detail {

static CompileResult compile_div(CompileCtx& c) {
  return compile_binary(
      c, [](float x, float y) { return x / y; }, [](int64_t x, int64_t y) { return y == 0 ? int64_t{0} : y == -1 ? wrapping_sub(0, x) : x / y; });
}

OpDef op_div() { return binary_def("Div", compile_div); }

}  // namespace nn::detail
