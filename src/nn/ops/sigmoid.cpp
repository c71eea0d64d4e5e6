// Sigmoid: 1 / (1 + exp(-x)).
#include "nn/ops/ops.hpp"
#include "nn/ops/unary.hpp"

namespace nn::detail {

static CompileResult compile_sigmoid(CompileCtx& c) {
  return compile_unary(c, [](float x) { return 1.0f / (1.0f + std::exp(-x)); });
}

OpDef op_sigmoid() { return unary_def("Sigmoid", compile_sigmoid); }

}  // namespace nn::detail
