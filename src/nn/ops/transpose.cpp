// Transpose by a permutation (reversed dimensions by default).
#include "nn/ops/copy.hpp"
#include "nn/ops/ops.hpp"

namespace nn::detail {

// Expresses the permutation as a StridedCopy in which output dimension k takes the length and
// stride of input dimension perm[k].
static CompileResult compile_transpose(CompileCtx& c) {
  const Shape& in = c.in[0].shape;
  const size_t r = in.size();
  std::vector<int64_t> perm = c.node.attr_ints("perm");
  if (perm.empty())
    for (size_t k = 0; k < r; ++k) perm.push_back(static_cast<int64_t>(r - 1 - k));
  if (perm.size() != r) return Err(c.err("perm has " + std::to_string(perm.size()) + " entries for rank " + std::to_string(r)));
  std::vector<bool> seen(r, false);
  // Taken by reference so that negative entries are rewritten in place, since the loop below
  // indexes with perm directly.
  for (int64_t& p : perm) {
    p = norm_axis(p, static_cast<int64_t>(r));
    if (p < 0 || seen[p]) return Err(c.err("perm is not a permutation"));
    seen[p] = true;
  }
  const auto st = strides_of(in);
  StridedCopy sc;
  // Input {2, 3, 4} has strides {12, 4, 1}; perm {2, 0, 1} gives dims {4, 2, 3} and strides {1,
  // 12, 4}.
  for (size_t k = 0; k < r; ++k) {
    sc.dims.push_back(in[perm[k]]);
    sc.stride.push_back(st[perm[k]]);
  }
  c.out[0].type = c.in[0].type;
  c.out[0].shape = sc.dims;
  sc.total = numel(sc.dims);
  sc.es = dtype_size(c.in[0].type);
  sc.simplify();
  return strided_kernel(sc);
}

OpDef op_transpose() {
  OpDef d;
  d.name = "Transpose";
  d.attrs = {{"perm", AttrKind::ints}};
  d.compile = compile_transpose;
  return d;
}

}  // namespace nn::detail
