// Shape: the input's dimensions as int64, always known when the plan is made.
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Resolves the requested range of dimensions while compiling and stores it as a folded constant,
// so no kernel is returned.
static CompileResult compile_shape(CompileCtx& c) {
  const Shape& s = c.in[0].shape;
  const int64_t r = static_cast<int64_t>(s.size());
  int64_t start = c.node.attr_i("start", 0), end = c.node.attr_i("end", r);
  if (start < 0) start += r;
  if (end < 0) end += r;
  // Bounds outside the rank are clamped, not rejected, and end is held at or above start: rank 4
  // with start 3 and end 1 gives an empty result.
  start = std::clamp<int64_t>(start, 0, r);
  end = std::clamp<int64_t>(end, start, r);
  auto v = Value::make(DType::i64, {end - start});
  for (int64_t k = start; k < end; ++k) v->i[k - start] = s[k];
  c.out[0].type = DType::i64;
  c.out[0].shape = v->shape;
  c.folded[0] = v;
  return nullptr;
}

OpDef op_shape() {
  OpDef d;
  d.name = "Shape";
  d.attrs = {{"start", AttrKind::i}, {"end", AttrKind::i}};
  d.compile = compile_shape;
  return d;
}

}  // namespace nn::detail
