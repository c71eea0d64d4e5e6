// Relu: max(x, 0).
#include "nn/ops/ops.hpp"
#include "nn/ops/unary.hpp"

namespace nn::detail {

// Passes one comparison to the shared unary compiler; NaN fails it and becomes 0.
static CompileResult compile_relu(CompileCtx& c) {
  return compile_unary(c, [](float x) { return x > 0.0f ? x : 0.0f; });
}

OpDef op_relu() { return unary_def("Relu", compile_relu); }

}  // namespace nn::detail
