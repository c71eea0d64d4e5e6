// Flatten to two dimensions at an axis.
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Works on the shape alone: sizes before the axis multiply into the first output dimension, the
// rest into the second, and the output aliases the input, so no kernel is returned.
static CompileResult compile_flatten(CompileCtx& c) {
  const Shape& in = c.in[0].shape;
  const int64_t r = static_cast<int64_t>(in.size());
  int64_t axis = c.node.attr_i("axis", 1);
  if (axis < 0) axis += r;
  // An axis equal to the rank is valid: {2, 3} gives {6, 1}.
  if (axis < 0 || axis > r) return Err(c.err("axis out of range"));
  int64_t a = 1, b = 1;
  for (int64_t k = 0; k < r; ++k) (k < axis ? a : b) *= in[k];
  c.out[0].type = c.in[0].type;
  c.out[0].shape = {a, b};
  c.alias = true;
  return nullptr;
}

OpDef op_flatten() {
  OpDef d;
  d.name = "Flatten";
  d.attrs = {{"axis", AttrKind::i}};
  d.compile = compile_flatten;
  return d;
}

}  // namespace nn::detail
