// Squeeze: drop the given dimensions of size 1 (all of them when no axes are given).
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Computes the shape without the dropped dimensions and marks the output as an alias of the input.
// Removing dimensions of size 1 leaves the element order unchanged, so no kernel is needed.
static CompileResult compile_squeeze(CompileCtx& c) {
  std::vector<int64_t> axes;
  if (c.opset < 13) {
    axes = c.node.attr_ints("axes");
  } else {
    auto v = need_constant(c, 1, "axes");
    if (!v) return Err(v.error());
    axes = to_ints(*v);
  }
  const Shape& in = c.in[0].shape;
  const int64_t r = static_cast<int64_t>(in.size());
  std::vector<bool> drop(in.size(), false);
  if (axes.empty()) {
    for (int64_t k = 0; k < r; ++k) drop[k] = in[k] == 1;
  }
  for (int64_t a : axes) {
    // Axes count against the input rank, and a repeated one just sets the same flag again: {1, 3,
    // 1} with axes 0 and -1 gives {3}.
    const int64_t k = norm_axis(a, r);
    if (k < 0) return Err(c.err("axis out of range"));
    if (in[k] != 1) return Err(c.err("dimension " + std::to_string(k) + " of " + shape_str(in) + " is not 1"));
    drop[k] = true;
  }
  Shape out;
  for (int64_t k = 0; k < r; ++k)
    if (!drop[k]) out.push_back(in[k]);
  c.out[0].type = c.in[0].type;
  c.out[0].shape = out;
  c.alias = true;
  return nullptr;
}

OpDef op_squeeze() {
  OpDef d;
  d.name = "Squeeze";
  d.max_inputs = 2;
  d.attrs = {{"axes", AttrKind::ints}};
  d.compile = compile_squeeze;
  return d;
}

}  // namespace nn::detail
