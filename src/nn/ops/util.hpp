// Helpers shared by the operator implementations.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nn/graph.hpp"

namespace nn::detail {

using Err = std::unexpected<std::string>;

// Runs f(begin, end) over [0, n) in chunks on the kernel threads; small jobs stay on one thread.
template <class F>
void parallel_for(int64_t n, int64_t cost_per_item, F&& f) {
  const int threads = thread_count();
  const int64_t work = n * std::max<int64_t>(cost_per_item, 1);
  if (threads <= 1 || n <= 1 || work < 32768) {
    f(int64_t{0}, n);
    return;
  }
  const int64_t parts = std::min<int64_t>(n, threads);
#pragma omp parallel for num_threads(static_cast<int>(parts)) schedule(static)
  for (int64_t p = 0; p < parts; ++p) {
    const int64_t b = n * p / parts, e = n * (p + 1) / parts;
    if (b < e) f(b, e);
  }
}

// Normalises a possibly negative axis against a rank; -1 when out of range.
inline int64_t norm_axis(int64_t axis, int64_t rank) {
  if (axis < -rank || axis >= rank) return -1;
  return axis < 0 ? axis + rank : axis;
}

// Multidirectional broadcast of two shapes.
inline std::expected<Shape, std::string> broadcast_shapes(const Shape& a, const Shape& b) {
  const size_t r = std::max(a.size(), b.size());
  Shape out(r);
  for (size_t k = 0; k < r; ++k) {
    const int64_t da = k < r - a.size() ? 1 : a[k - (r - a.size())];
    const int64_t db = k < r - b.size() ? 1 : b[k - (r - b.size())];
    if (da != db && da != 1 && db != 1)
      return Err("shapes " + shape_str(a) + " and " + shape_str(b) + " do not broadcast");
    out[k] = da == 1 ? db : da;
  }
  return out;
}

// Strides (in elements) of `in` read as if broadcast to `out`: 0 along broadcast dimensions.
inline std::vector<int64_t> broadcast_strides(const Shape& in, const Shape& out) {
  std::vector<int64_t> st(out.size(), 0);
  int64_t s = 1;
  for (size_t k = in.size(); k-- > 0;) {
    const size_t o = k + (out.size() - in.size());
    st[o] = in[k] == 1 ? 0 : s;
    s *= in[k];
  }
  return st;
}

// Row-major strides of a shape.
inline std::vector<int64_t> strides_of(const Shape& s) {
  std::vector<int64_t> st(s.size(), 1);
  for (size_t k = s.size(); k-- > 1;) st[k - 1] = st[k] * s[k];
  return st;
}

// An input that must be known when the plan is made (shape targets, axes, scales).
inline std::expected<const Value*, std::string> need_constant(const CompileCtx& c, size_t k, const char* what) {
  const TensorInfo& t = c.input(k);
  if (!t.present) return nullptr;
  if (!t.constant) return Err(c.err(std::string(what) + " must be known when the plan is made"));
  return t.constant;
}

inline std::vector<int64_t> to_ints(const Value* v) {
  std::vector<int64_t> r;
  if (!v) return r;
  for (int64_t k = 0; k < v->count(); ++k) r.push_back(v->as_int(k));
  return r;
}

}  // namespace nn::detail
