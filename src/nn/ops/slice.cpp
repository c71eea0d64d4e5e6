// Slice: starts/ends/axes from attributes (before opset 10) or inputs (with steps).
#include "nn/ops/copy.hpp"
#include "nn/ops/ops.hpp"

namespace nn::detail {

// Turns starts, ends, axes and steps into a StridedCopy. Each sliced axis sets its own length and
// stride and moves the shared base offset, while axes that are not named keep their full extent.
// The parameters must be known when compiling, because the output shape depends on them.
static CompileResult compile_slice(CompileCtx& c) {
  std::vector<int64_t> starts, ends, axes, steps;
  if (c.opset < 10) {
    starts = c.node.attr_ints("starts");
    ends = c.node.attr_ints("ends");
    axes = c.node.attr_ints("axes");
  } else {
    const char* what[] = {"starts", "ends", "axes", "steps"};
    std::vector<int64_t>* dst[] = {&starts, &ends, &axes, &steps};
    for (size_t k = 0; k < 4; ++k) {
      // Input 0 is the data, so the parameters start at 1. An absent one comes back as null, which
      // to_ints turns into an empty list for the defaults below.
      auto v = need_constant(c, k + 1, what[k]);
      if (!v) return Err(v.error());
      *dst[k] = to_ints(*v);
    }
  }
  const Shape& in = c.in[0].shape;
  const int64_t r = static_cast<int64_t>(in.size());
  if (starts.size() != ends.size()) return Err(c.err("starts and ends differ in length"));
  if (axes.empty())
    for (size_t k = 0; k < starts.size(); ++k) axes.push_back(static_cast<int64_t>(k));
  if (steps.empty()) steps.assign(starts.size(), 1);
  if (axes.size() != starts.size() || steps.size() != starts.size()) return Err(c.err("axes or steps differ in length"));
  const auto st = strides_of(in);
  StridedCopy sc;
  sc.dims = in;
  sc.stride = st;
  std::vector<bool> seen(in.size(), false);
  for (size_t k = 0; k < starts.size(); ++k) {
    const int64_t a = norm_axis(axes[k], r);
    // A repeated axis would add to the base offset twice.
    if (a < 0 || seen[a]) return Err(c.err("bad axes"));
    seen[a] = true;
    const int64_t dim = in[a];
    if (steps[k] == 0) return Err(c.err("step 0"));
    // A step longer than the dimension takes one element, as the dimension's own length does;
    // clamping keeps the arithmetic below in range.
    const int64_t longest = std::max<int64_t>(dim, 1);
    const int64_t step = std::clamp<int64_t>(steps[k], -longest, longest);
    int64_t s = starts[k], e = ends[k];
    if (s < 0) s += dim;
    // With dim 5 an end of -1 means 4, so going backwards through element 0 takes an end of -6 or
    // less.
    if (e < 0 && e > INT64_MIN / 2) e += dim;
    int64_t len;
    if (step > 0) {
      s = std::clamp<int64_t>(s, 0, dim);
      e = std::clamp<int64_t>(e, 0, dim);
      // Rounds up so that a partial last step still counts: s = 1, e = 6, step 2 gives 3 elements
      // (1, 3, 5).
      len = e > s ? (e - s + step - 1) / step : 0;
    } else {
      s = std::clamp<int64_t>(s, 0, dim - 1);
      // Here -1 is the exclusive end just before element 0: s = 4, e = -1, step -2 gives 3
      // elements (4, 2, 0).
      e = std::clamp<int64_t>(e, -1, dim - 1);
      len = s > e ? (s - e - step - 1) / (-step) : 0;
    }
    sc.dims[a] = len;
    // An empty slice can have s equal to dim, which is past the last element, so it leaves the
    // base alone.
    if (len > 0) sc.base += s * st[a];
    sc.stride[a] = st[a] * step;
  }
  c.out[0].type = c.in[0].type;
  c.out[0].shape = sc.dims;
  sc.total = numel(sc.dims);
  sc.es = dtype_size(c.in[0].type);
  sc.simplify();
  return strided_kernel(sc);
}

OpDef op_slice() {
  OpDef d;
  d.name = "Slice";
  d.max_inputs = 5;
  d.attrs = {{"starts", AttrKind::ints}, {"ends", AttrKind::ints}, {"axes", AttrKind::ints}};
  d.compile = compile_slice;
  return d;
}

}  // namespace nn::detail
