// Small shared pieces: tensors, values, attribute access, thread settings.
#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

#include <atomic>
#include <stdexcept>

#include "nn/graph.hpp"

namespace nn {

namespace {
// The product starts at 1, so the empty shape of a scalar gives one element. A negative dimension
// counts as 0, so [-1, 3] gives 0 elements rather than a huge unsigned size.
size_t element_count(const Shape& s) {
  int64_t n = 1;
  for (int64_t d : s) n *= d < 0 ? 0 : d;
  return static_cast<size_t>(n);
}
}  // namespace

Tensor::Tensor(Shape shape, float fill) : shape_(std::move(shape)) { data_.assign(element_count(shape_), fill); }

// Copies as many values as both sides have: surplus data is ignored, and shape [2, 2] given three
// values a, b, c holds a, b, c, 0.
Tensor::Tensor(Shape shape, std::span<const float> data) : shape_(std::move(shape)) {
  const size_t n = element_count(shape_);
  data_.resize(n);
  const size_t k = std::min(n, data.size());
  std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(k), data_.begin());
  // uninitialized() relies on the same resize to leave contents unset, so the tail is zeroed
  // explicitly.
  std::fill(data_.begin() + static_cast<std::ptrdiff_t>(k), data_.end(), 0.0f);
}

// Only the shape changes, the values keep their order: [2, 6] can become [3, 4]. When the counts
// differ the tensor stays as it was.
bool Tensor::reshape(Shape shape) {
  if (element_count(shape) != data_.size()) return false;
  shape_ = std::move(shape);
  return true;
}

Tensor::Tensor(Shape shape, FloatBuffer&& data) : shape_(std::move(shape)), data_(std::move(data)) {
  data_.resize(element_count(shape_));
}

Tensor Tensor::uninitialized(Shape shape) {
  Tensor t;
  t.shape_ = std::move(shape);
  t.data_.resize(element_count(t.shape_));
  return t;
}

namespace detail {

// From 4 MiB up, blocks are aligned to 2 MiB and rounded up to a multiple of it (5 MiB takes 6),
// so that huge pages can back them. aligned_alloc wants a size that is a multiple of the
// alignment, hence the rounding in both branches. Returns null when the allocation fails.
void* large_alloc(size_t bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  void* p = nullptr;
  if (bytes >= 2 * kHuge) {
    const size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
    p = std::aligned_alloc(kHuge, size);
    // Only a hint: the memory works with ordinary pages too, so the result is ignored.
    if (p) madvise(p, size, MADV_HUGEPAGE);
  } else {
    p = std::aligned_alloc(64, (std::max<size_t>(bytes, 1) + 63) / 64 * 64);
  }
  return p;
}

void large_free(void* p) noexcept { std::free(p); }

}  // namespace detail

namespace {
// 0 means no number was set, and thread_count then takes the processor count.
std::atomic<int> g_threads{0};
thread_local int t_limit = 0;  // set by ThreadLimit
}  // namespace

void set_num_threads(int threads) { g_threads.store(threads < 0 ? 0 : threads); }

// Keeps the calling thread's earlier limit for the destructor to put back, so nested limits must
// end in reverse order. A limit of 0 lifts the outer one for the scope.
ThreadLimit::ThreadLimit(int threads) : previous_(t_limit) { t_limit = threads < 0 ? 0 : threads; }
ThreadLimit::~ThreadLimit() { t_limit = previous_; }

int kernel_threads() { return detail::thread_count(); }

namespace detail {

// A limit can only lower the number: with 8 threads set, a limit of 4 gives 4 and a limit of 16
// still gives 8.
int thread_count() {
  int t = g_threads.load();
  if (t <= 0) t = omp_get_num_procs();
  return t_limit > 0 ? std::min(t, t_limit) : t;
}

int64_t numel(const Shape& s) {
  int64_t n = 1;
  for (int64_t d : s) n *= d;
  return n;
}

std::string shape_str(const Shape& s) {
  std::string r = "[";
  for (size_t k = 0; k < s.size(); ++k) r += (k ? "," : "") + std::to_string(s[k]);
  return r + "]";
}

std::shared_ptr<Value> Value::make(DType t, Shape s) {
  auto v = std::make_shared<Value>();
  v->type = t;
  v->shape = std::move(s);
  if (t == DType::f32) v->f.assign(static_cast<size_t>(numel(v->shape)), 0.0f);
  else v->i.assign(static_cast<size_t>(numel(v->shape)), 0);
  return v;
}

const char* attr_kind_name(AttrKind k) {
  switch (k) {
    case AttrKind::i: return "an int";
    case AttrKind::f: return "a float";
    case AttrKind::s: return "a string";
    case AttrKind::t: return "a tensor";
    case AttrKind::ints: return "a list of ints";
    case AttrKind::floats: return "a list of floats";
    case AttrKind::strings: return "a list of strings";
    default: return "an unsupported kind";
  }
}

std::string Node::where() const {
  std::string r = "(node " + std::to_string(index);
  if (!name.empty()) r += " '" + name + "'";
  return r + ")";
}

// An attribute of another kind counts as absent and gives the default, here and in the three
// getters below.
int64_t Node::attr_i(const std::string& a, int64_t def) const {
  auto it = attrs.find(a);
  return it != attrs.end() && it->second.kind == AttrKind::i ? it->second.i : def;
}

float Node::attr_f(const std::string& a, float def) const {
  auto it = attrs.find(a);
  return it != attrs.end() && it->second.kind == AttrKind::f ? it->second.f : def;
}

std::string Node::attr_s(const std::string& a, const std::string& def) const {
  auto it = attrs.find(a);
  return it != attrs.end() && it->second.kind == AttrKind::s ? it->second.s : def;
}

std::vector<int64_t> Node::attr_ints(const std::string& a, std::vector<int64_t> def) const {
  auto it = attrs.find(a);
  return it != attrs.end() && it->second.kind == AttrKind::ints ? it->second.ints : def;
}

std::string CompileCtx::err(const std::string& msg) const { return node.op + " " + node.where() + ": " + msg; }

const TensorInfo& CompileCtx::input(size_t k) const {
  // Static, so that the returned reference outlives the call; its present flag is false.
  static const TensorInfo absent;
  return k < in.size() ? in[k] : absent;
}

}  // namespace detail
}  // namespace nn
