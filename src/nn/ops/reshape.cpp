// Reshape to a target known when the plan is made; 0 copies a dimension, -1 is inferred.
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Resolves the target shape against the input and marks the output as an alias, so no kernel is
// returned and no data is moved. The element count must stay the same.
static CompileResult compile_reshape(CompileCtx& c) {
  auto t = need_constant(c, 1, "the target shape");
  if (!t) return Err(t.error());
  const bool allowzero = c.node.attr_i("allowzero", 0) != 0;
  const Shape& in = c.in[0].shape;
  Shape out = to_ints(*t);
  int infer = -1;
  int64_t known = 1;
  for (size_t k = 0; k < out.size(); ++k) {
    // Zeros are replaced first, so a copied dimension counts towards the known product below.
    if (out[k] == 0 && !allowzero) {
      if (k >= in.size()) return Err(c.err("0 in the target refers to a missing dimension"));
      out[k] = in[k];
    }
    if (out[k] == -1) {
      if (infer >= 0) return Err(c.err("more than one -1 in the target shape"));
      infer = static_cast<int>(k);
    } else if (out[k] < 0) {
      return Err(c.err("negative size in the target shape"));
    } else if (__builtin_mul_overflow(known, out[k], &known)) {
      return Err(c.err("the target shape " + shape_str(to_ints(*t)) + " has too many elements"));
    }
  }
  const int64_t n = c.in[0].count();
  if (infer >= 0) {
    // A zero product is tested first because n % 0 is undefined. For [2, 3, 4] and target [0, -1],
    // known is 2 and the inferred size 24 / 2 = 12.
    if (known == 0 || n % known) return Err(c.err("cannot reshape " + shape_str(in) + " to " + shape_str(to_ints(*t))));
    out[infer] = n / known;
  } else if (known != n) {
    return Err(c.err("cannot reshape " + shape_str(in) + " to " + shape_str(out)));
  }
  c.out[0].type = c.in[0].type;
  c.out[0].shape = out;
  c.alias = true;
  return nullptr;
}

OpDef op_reshape() {
  OpDef d;
  d.name = "Reshape";
  d.min_inputs = d.max_inputs = 2;
  d.attrs = {{"allowzero", AttrKind::i}};
  d.compile = compile_reshape;
  return d;
}

}  // namespace nn::detail
