// Gather along one axis with (possibly negative) int64 indices.
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

// Replaces the axis dimension of the data with the whole shape of the indices, and copies one
// contiguous run of `inner` elements per index. Compilation works out the shape and checks
// constant indices; the kernel captures the sizes by value and handles the index values it meets
// at run time.
static CompileResult compile_gather(CompileCtx& c) {
  const TensorInfo& d = c.in[0];
  const TensorInfo& ix = c.in[1];
  if (ix.type != DType::i64) return Err(c.err("indices must be integers"));
  const int64_t r = static_cast<int64_t>(d.shape.size());
  const int64_t axis = norm_axis(c.node.attr_i("axis", 0), r);
  if (axis < 0) return Err(c.err("axis out of range"));
  Shape out(d.shape.begin(), d.shape.begin() + axis);
  out.insert(out.end(), ix.shape.begin(), ix.shape.end());
  out.insert(out.end(), d.shape.begin() + axis + 1, d.shape.end());
  c.out[0].type = d.type;
  c.out[0].shape = out;
  // Data {2, 3, 4} on axis 1 with 5 indices gives outer 2, inner 4 and an output of {2, 5, 4}.
  int64_t outer = 1, inner = 1;
  for (int64_t k = 0; k < axis; ++k) outer *= d.shape[k];
  for (int64_t k = axis + 1; k < r; ++k) inner *= d.shape[k];
  const int64_t dim = d.shape[axis], count = ix.count();
  // Only constant indices are known here, so a bad one can fail compilation.
  if (ix.constant)
    for (int64_t k = 0; k < count; ++k) {
      const int64_t v = ix.constant->i[k];
      if (v < -dim || v >= dim) return Err(c.err("index " + std::to_string(v) + " out of range"));
    }
  const size_t es = dtype_size(d.type);
  return make_kernel([=](RunCtx&, const void* const* in, void* const* o) {
    const char* x = static_cast<const char*>(in[0]);
    const int64_t* idx = static_cast<const int64_t*>(in[1]);
    char* y = static_cast<char*>(o[0]);
    for (int64_t a = 0; a < outer; ++a)
      for (int64_t k = 0; k < count; ++k) {
        int64_t v = idx[k];
        // With dim 3, -1 becomes 2, while -4 becomes -1 and is caught below.
        if (v < 0) v += dim;
        char* dst = y + ((a * count + k) * inner) * es;
        if (v < 0 || v >= dim) std::memset(dst, 0, inner * es);  // out of range: zeros, never a stray read
        else std::memcpy(dst, x + ((a * dim + v) * inner) * es, inner * es);
      }
  });
}

OpDef op_gather() {
  OpDef d;
  d.name = "Gather";
  d.min_inputs = d.max_inputs = 2;
  d.attrs = {{"axis", AttrKind::i}};
  d.compile = compile_gather;
  return d;
}

}  // namespace nn::detail
