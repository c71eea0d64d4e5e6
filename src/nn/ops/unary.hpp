// Element-wise operators of one float input.
#pragma once

#include "nn/ops/util.hpp"

namespace nn::detail {

// Builds a kernel that applies f to each value in storage order, in blocks of 4096 shared between
// threads. unary_def makes the matching operator definition around a compile function.
template <class F>
CompileResult compile_unary(CompileCtx& c, F f) {
  if (c.in[0].type != DType::f32) return Err(c.err("needs a float input"));
  c.out[0].type = DType::f32;
  c.out[0].shape = c.in[0].shape;
  // Element-wise: any layout without padding works as it is.
  if (c.in[0].blocked() && static_cast<int64_t>(c.in[0].md.get_size()) != c.in[0].count() * 4) {
    // With padding the buffer holds more than count() values, so a loop over count() would take
    // padding for data and miss real values at the end.
    c.need_plain = true;
    return nullptr;
  }
  // Input and output share one layout, so position k is the same element in both.
  c.out[0].md = c.in[0].md;
  const int64_t n = c.in[0].count();
  return make_kernel([n, f](RunCtx&, const void* const* in, void* const* o) {
    const float* x = static_cast<const float*>(in[0]);
    float* y = static_cast<float*>(o[0]);
    constexpr int64_t kBlock = 4096;
    parallel_for((n + kBlock - 1) / kBlock, kBlock, [&](int64_t b, int64_t e) {
      const int64_t end = std::min(n, e * kBlock);
      for (int64_t k = b * kBlock; k < end; ++k) y[k] = f(x[k]);
    });
  });
}

inline OpDef unary_def(const char* name, CompileFn fn, std::vector<std::pair<std::string, AttrKind>> attrs = {}) {
  OpDef d;
  d.name = name;
  d.compile = fn;
  d.attrs = std::move(attrs);
  d.layout_aware = true;
  return d;
}

}  // namespace nn::detail
