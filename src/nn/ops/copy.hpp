// Strided gathers shared by Transpose and Slice.
#pragma once

#include "nn/ops/util.hpp"

namespace nn::detail {

// Copies an output of shape `dims` (row-major, contiguous) from an input read at
// `base + sum(index[k] * stride[k])`. Adjacent dimensions that stay contiguous are merged.
struct StridedCopy {
  // Sizes per output dimension, outermost first. stride runs parallel to it, and base and stride
  // count elements, not bytes.
  Shape dims;
  std::vector<int64_t> stride;
  int64_t base = 0;
  // Number of output elements. It must equal the product of dims, which simplify() leaves
  // unchanged.
  int64_t total = 0;
  size_t es = 4;

  // Drops size-1 dimensions, whose index is always 0, and folds a dimension into the one before it
  // when stepping the outer equals walking the whole inner. Dims {2, 3, 4} with strides {12, 4, 1}
  // become {24} with {1}, a single memcpy.
  void simplify() {
    Shape d;
    std::vector<int64_t> s;
    for (size_t k = 0; k < dims.size(); ++k) {
      if (dims[k] == 1) continue;
      if (!d.empty() && s.back() == stride[k] * dims[k]) {
        d.back() *= dims[k];
        s.back() = stride[k];
        continue;
      }
      d.push_back(dims[k]);
      s.push_back(stride[k]);
    }
    // run_typed reads the last dimension, so one must remain even for a single element.
    if (d.empty()) {
      d = {1};
      s = {1};
    }
    dims = d;
    stride = s;
  }

  template <class T>
  void run_typed(const T* x, T* y) const {
    const size_t r = dims.size();
    const int64_t inner = dims[r - 1], is = stride[r - 1];
    const int64_t rows = total / inner;
    parallel_for(rows, inner, [&](int64_t r0, int64_t r1) {
      for (int64_t row = r0; row < r1; ++row) {
        int64_t off = base, rest = row;
        // Peels the outer indices off the row number, innermost first, so each row finds its
        // offset without state from the row before.
        for (size_t k = r - 1; k-- > 0;) {
          off += (rest % dims[k]) * stride[k];
          rest /= dims[k];
        }
        const T* src = x + off;
        T* dst = y + row * inner;
        if (is == 1) std::memcpy(dst, src, inner * sizeof(T));
        else
          for (int64_t j = 0; j < inner; ++j) dst[j] = src[j * is];
      }
    });
  }

  void run(const void* x, void* y) const {
    // Also keeps run_typed from dividing by an inner size of 0.
    if (total == 0) return;
    if (es == 4) run_typed(static_cast<const float*>(x), static_cast<float*>(y));
    else run_typed(static_cast<const int64_t*>(x), static_cast<int64_t*>(y));
  }
};

inline std::unique_ptr<Kernel> strided_kernel(StridedCopy sc) {
  return make_kernel([sc](RunCtx&, const void* const* in, void* const* o) { sc.run(in[0], o[0]); });
}

}  // namespace nn::detail
