// Helpers shared by the operator implementations.
#pragma once

#include <emmintrin.h>
#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "nn/graph.hpp"

namespace nn::detail {

using Err = std::unexpected<std::string>;

// Work (about one element's worth per unit) below which a thread costs more than it brings: a
// parallel region, and a wait at its end for the slowest thread, take microseconds each.
inline constexpr int64_t kWorkPerThread = 32768;

// Library calls made while this lives run on the calling thread alone (OpenMP's team size for
// new regions is 1), however many kernel threads there are.
class OneThreadScope {
 public:
  explicit OneThreadScope(bool on = true) : on_(on && thread_count() > 1) {
    if (on_) omp_set_num_threads(1);
  }
  ~OneThreadScope() {
    if (on_) omp_set_num_threads(thread_count());
  }
  OneThreadScope(const OneThreadScope&) = delete;
  OneThreadScope& operator=(const OneThreadScope&) = delete;

 private:
  bool on_;
};

// Runs f(begin, end) over [0, n) in chunks on the kernel threads; small jobs stay on one thread,
// and a job takes one more thread for every kWorkPerThread of work, up to all of them.
template <class F>
void parallel_for(int64_t n, int64_t cost_per_item, F&& f) {
  const int threads = thread_count();
  const int64_t work = n * std::max<int64_t>(cost_per_item, 1);
  if (threads <= 1 || n <= 1 || work < 2 * kWorkPerThread) {
    f(int64_t{0}, n);
    return;
  }
  const int64_t parts = std::min<int64_t>({n, threads, work / kWorkPerThread});
#pragma omp parallel for num_threads(static_cast<int>(parts)) schedule(static)
  for (int64_t p = 0; p < parts; ++p) {
    const int64_t b = n * p / parts, e = n * (p + 1) / parts;
    if (b < e) f(b, e);
  }
}

// exp(x) for the sigmoid and swish activations, in plain arithmetic (the C library's expf is
// a call per element): x = n ln 2 + r with |r| <= ln 2 / 2, a degree-6 polynomial for exp(r),
// and 2^n as two powers of two put into exponent bits. Within 2 ulp of expf where that is a
// normal float; outside, the nearest end of that range (about 1.2e-38 below x = -87.34, about
// 3.4e38 above 88.72) instead of a subnormal, 0 or +inf. exp4_fast is the same for four
// values at once, with the same operations in the same order.
inline float exp_fast(float x) {
  x = std::min(std::max(x, -87.3365479f), 88.7228394f);
  // Rounding to the nearest integer by adding and taking away 1.5 * 2^23.
  const float n = (x * 1.44269504f + 12582912.0f) - 12582912.0f;
  const float r = (x - n * 0.693145752f) - n * 1.42860677e-6f;
  float p = 1.0f / 720.0f;
  p = p * r + 1.0f / 120.0f;
  p = p * r + 1.0f / 24.0f;
  p = p * r + 1.0f / 6.0f;
  p = p * r + 0.5f;
  p = p * r + 1.0f;
  p = p * r + 1.0f;
  const int32_t k = static_cast<int32_t>(n), k1 = k >> 1;
  const float s1 = std::bit_cast<float>((k1 + 127) << 23), s2 = std::bit_cast<float>((k - k1 + 127) << 23);
  return p * s1 * s2;
}

inline __m128 exp4_fast(__m128 x) {
  x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-87.3365479f)), _mm_set1_ps(88.7228394f));
  const __m128 magic = _mm_set1_ps(12582912.0f);
  const __m128 n = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.44269504f)), magic), magic);
  const __m128 r = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(n, _mm_set1_ps(0.693145752f))), _mm_mul_ps(n, _mm_set1_ps(1.42860677e-6f)));
  __m128 p = _mm_set1_ps(1.0f / 720.0f);
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f / 120.0f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f / 24.0f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f / 6.0f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.5f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f));
  const __m128i k = _mm_cvttps_epi32(n), k1 = _mm_srai_epi32(k, 1), bias = _mm_set1_epi32(127);
  const __m128 s1 = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(k1, bias), 23));
  const __m128 s2 = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_sub_epi32(k, k1), bias), 23));
  return _mm_mul_ps(_mm_mul_ps(p, s1), s2);
}

// y = 1 / (1 + exp(-x)), or x / (1 + exp(-x)) with `swish`, over n values (y may be x).
inline void sigmoid_fast(const float* x, float* y, int64_t n, bool swish = false) {
  int64_t k = 0;
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  for (; k + 4 <= n; k += 4) {
    const __m128 v = _mm_loadu_ps(x + k);
    const __m128 d = _mm_add_ps(one, exp4_fast(_mm_sub_ps(zero, v)));
    _mm_storeu_ps(y + k, _mm_div_ps(swish ? v : one, d));
  }
  for (; k < n; ++k) y[k] = (swish ? x[k] : 1.0f) / (1.0f + exp_fast(-x[k]));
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
