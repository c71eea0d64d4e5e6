// Sqrt: element-wise square root.
#include "nn/ops/ops.hpp"
#include "nn/ops/unary.hpp"

namespace nn::detail {

static CompileResult compile_sqrt(CompileCtx& c) {
  return compile_unary(c, [](float x) { return std::sqrt(x); });
}

OpDef op_sqrt() { return unary_def("Sqrt", compile_sqrt); }

}  // namespace nn::detail
