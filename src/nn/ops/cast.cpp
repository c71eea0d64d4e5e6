// Cast between float and the integer types (all integers are held as int64).
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Picks the storage type from the numeric target code, then either passes the input through as an
// alias or builds an element-wise conversion loop. A missing "to" becomes -1 and is rejected as
// unsupported.
static CompileResult compile_cast(CompileCtx& c) {
  const int64_t to = c.node.attr_i("to", -1);
  DType t;
  switch (to) {
    case 1: case 11: t = DType::f32; break;            // float, double
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 12: case 13: t = DType::i64; break;
    default: return Err(c.err("unsupported target type " + std::to_string(to)));
  }
  const bool to_bool = to == 9;
  c.out[0].type = t;
  c.out[0].shape = c.in[0].shape;
  const DType from = c.in[0].type;
  // Integers cast to bool still need a kernel, because a stored 7 has to become 1.
  if (from == t && !to_bool) {
    c.alias = true;
    return nullptr;
  }
  const int64_t n = c.in[0].count();
  return make_kernel([n, from, t, to_bool](RunCtx&, const void* const* in, void* const* o) {
    if (from == DType::f32 && t == DType::i64) {
      const float* x = static_cast<const float*>(in[0]);
      int64_t* y = static_cast<int64_t*>(o[0]);
      // The bool test is made on the float itself, so 0.5 gives 1, and so does NaN.
      for (int64_t k = 0; k < n; ++k) y[k] = to_bool ? (x[k] != 0.0f) : float_to_int64(x[k]);
    } else if (from == DType::i64 && t == DType::f32) {
      const int64_t* x = static_cast<const int64_t*>(in[0]);
      float* y = static_cast<float*>(o[0]);
      // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
      for (int64_t k = 0; k < n; ++k) y[k] = static_cast<float>(x[k]);
    } else {
      const int64_t* x = static_cast<const int64_t*>(in[0]);
      int64_t* y = static_cast<int64_t*>(o[0]);
      for (int64_t k = 0; k < n; ++k) y[k] = x[k] != 0;
    }
  });
}

OpDef op_cast() {
  OpDef d;
  d.name = "Cast";
  d.attrs = {{"to", AttrKind::i}};
  d.compile = compile_cast;
  return d;
}

}  // namespace nn::detail
