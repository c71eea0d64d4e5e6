// Clip: bounds from attributes (before opset 11) or from optional inputs (from opset 11).
#include "nn/ops/ops.hpp"
#include "nn/ops/unary.hpp"

namespace nn::detail {

// Limits each element to a range fixed at compile time. clip_bounds finds the range by opset,
// starting from infinities so that an absent bound limits nothing, and compile_clip captures it in
// the function given to compile_unary.
std::expected<std::pair<float, float>, std::string> clip_bounds(const CompileCtx& c) {
  float lo = -INFINITY, hi = INFINITY;
  if (c.opset < 11) {
    lo = c.node.attr_f("min", lo);
    hi = c.node.attr_f("max", hi);
    return std::pair{lo, hi};
  }
  for (size_t k = 1; k < 3; ++k) {
    auto v = need_constant(c, k, k == 1 ? "the lower bound" : "the upper bound");
    if (!v) return Err(v.error());
    // An omitted bound keeps its infinity; the other one is still read.
    if (!*v) continue;
    if ((*v)->count() != 1) return Err(c.err("bounds must be scalars"));
    (k == 1 ? lo : hi) = static_cast<float>((*v)->as_double(0));
  }
  return std::pair{lo, hi};
}

static CompileResult compile_clip(CompileCtx& c) {
  auto b = clip_bounds(c);
  if (!b) return Err(b.error());
  const float lo = b->first, hi = b->second;  // plain names: the lambda below captures them
  // NaN fails both comparisons and passes through unchanged.
  return compile_unary(c, [lo, hi](float x) { return x < lo ? lo : (x > hi ? hi : x); });
}

OpDef op_clip() {
  auto d = unary_def("Clip", compile_clip, {{"min", AttrKind::f}, {"max", AttrKind::f}});
  d.max_inputs = 3;
  return d;
}

}  // namespace nn::detail
