// Unsqueeze: insert dimensions of size 1 at the given output positions.
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Computes the shape with the added dimensions and marks the output as an alias, since sizes of 1
// do not change the element order.
static CompileResult compile_unsqueeze(CompileCtx& c) {
  std::vector<int64_t> axes;
  if (c.opset < 13) {
    axes = c.node.attr_ints("axes");
  } else {
    auto v = need_constant(c, 1, "axes");
    if (!v) return Err(v.error());
    axes = to_ints(*v);
  }
  const Shape& in = c.in[0].shape;
  // Axes refer to the output rank: {3, 4} with axes 0 and -1 has r = 4 and becomes {1, 3, 4, 1}.
  const int64_t r = static_cast<int64_t>(in.size() + axes.size());
  std::vector<bool> added(r, false);
  for (int64_t a : axes) {
    const int64_t k = norm_axis(a, r);
    // A duplicate would leave fewer flags than r allows for, and in[j++] below would run past the
    // input shape.
    if (k < 0 || added[k]) return Err(c.err("bad axes"));
    added[k] = true;
  }
  Shape out;
  size_t j = 0;
  for (int64_t k = 0; k < r; ++k) out.push_back(added[k] ? 1 : in[j++]);
  c.out[0].type = c.in[0].type;
  c.out[0].shape = out;
  c.alias = true;
  return nullptr;
}

OpDef op_unsqueeze() {
  OpDef d;
  d.name = "Unsqueeze";
  d.max_inputs = 2;
  d.attrs = {{"axes", AttrKind::ints}};
  d.compile = compile_unsqueeze;
  return d;
}

}  // namespace nn::detail
