// HardSigmoid: max(0, min(1, alpha * x + beta)).
#include "nn/ops/ops.hpp"
#include "nn/ops/unary.hpp"

namespace nn::detail {

// Reads alpha and beta once at compile time and captures them in the function given to
// compile_unary. By default 1 maps to 0.7, and 3 is clamped to 1.
static CompileResult compile_hard_sigmoid(CompileCtx& c) {
  const float alpha = c.node.attr_f("alpha", 0.2f), beta = c.node.attr_f("beta", 0.5f);
  return compile_unary(c, [alpha, beta](float x) { return std::clamp(alpha * x + beta, 0.0f, 1.0f); });
}

OpDef op_hard_sigmoid() {
  return unary_def("HardSigmoid", compile_hard_sigmoid, {{"alpha", AttrKind::f}, {"beta", AttrKind::f}});
}

}  // namespace nn::detail
