// glyphtide's ONNX inference engine.
//
// Load a model once; ask it for a plan per concrete input shape (typed, constant-folded and
// fused, with its own arena of intermediate buffers but sharing the model's weights); run the
// plan as often as needed. Nothing of protobuf or oneDNN shows through this header.
//
//   auto model = nn::Model::load("det.onnx");            // std::expected<Model, std::string>
//   auto plan = model->plan({{1, 3, 544, 960}});          // one shape per graph input, in order
//   auto out = (*plan)->run({input});                     // one tensor per graph output
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace nn {

using Shape = std::vector<int64_t>;

namespace detail {
// Memory for tensors and plan arenas. Blocks of several megabytes are aligned to 2 MiB and asked
// for as transparent huge pages: first touches of fresh memory are costly page by page, and a
// recogniser batch's output alone can be a few hundred megabytes.
void* large_alloc(size_t bytes);  // nullptr when out of memory
void large_free(void* p) noexcept;

// Allocates through large_alloc; `construct()` without arguments leaves floats uninitialised.
template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (void* p = large_alloc(n * sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, size_t) noexcept { large_free(p); }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    if constexpr (sizeof...(A) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};
}  // namespace detail

// Float storage of tensors; a tensor's values can be moved out into one without a copy.
using FloatBuffer = std::vector<float, detail::LargeAllocator<float>>;

// A dense float32 tensor in row-major order. Copies are deep; moves are cheap.
class Tensor {
 public:
  Tensor() = default;
  explicit Tensor(Shape shape, float fill = 0.0f);
  Tensor(Shape shape, std::span<const float> data);  // data.size() must equal the element count
  // A tensor whose values are left for the caller to write.
  static Tensor uninitialized(Shape shape);

  const Shape& shape() const { return shape_; }
  int64_t size() const { return static_cast<int64_t>(data_.size()); }
  float* data() { return data_.data(); }
  const float* data() const { return data_.data(); }
  std::span<float> values() { return data_; }
  std::span<const float> values() const { return data_; }
  // Moves the values out; the tensor is left empty.
  FloatBuffer take_values() && {
    shape_.clear();
    return std::move(data_);
  }

 private:
  Shape shape_;
  FloatBuffer data_;
};

// One dimension of a declared input or output shape: a fixed size or a named symbol
// ("batch", "height", ...). Unnamed unknown dimensions have an empty symbol.
struct Dim {
  std::optional<int64_t> fixed;
  std::string symbol;
  bool is_fixed() const { return fixed.has_value(); }
};

class Plan;

struct RunOptions {
  bool profile = false;  // collect per-operator timings into Plan::profile_report()
};

class Model {
 public:
  // Reads and validates an ONNX file. Errors name the problem, e.g.
  // "unsupported operator Foo (node 12)".
  static std::expected<Model, std::string> load(const std::string& path);
  static std::expected<Model, std::string> load_from_memory(std::span<const unsigned char> bytes);

  const std::vector<std::string>& inputs() const;   // graph inputs minus initializers
  const std::vector<std::string>& outputs() const;
  // Declared shape of an input or output id; nullopt for an unknown id or undeclared shape.
  std::optional<std::vector<Dim>> declared_shape(const std::string& id) const;

  // A runnable plan for these concrete input shapes (one per input, in inputs() order).
  std::expected<std::shared_ptr<Plan>, std::string> plan(const std::vector<Shape>& input_shapes) const;

  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;  // shared by every plan made from this model
};

class Plan {
 public:
  virtual ~Plan() = default;
  virtual const std::vector<Shape>& input_shapes() const = 0;
  // Safe to call from several threads at once on one plan (each run has its own buffers).
  virtual std::expected<std::vector<Tensor>, std::string> run(const std::vector<Tensor>& inputs,
                                                              RunOptions options = {}) = 0;
  // Per-operator timings of the last profiled run, one line per operator kind.
  virtual std::string profile_report() const = 0;
  // Arithmetic of one run in floating-point operations (a multiply-add counts two), from the
  // convolutions and matrix products.
  virtual double flops() const { return 0; }
};

// Threads used by the kernels: 0 means all cores (the default). Same results on any count.
void set_num_threads(int threads);

// Limits the kernel threads of plans made and run on the calling thread while it lives, for
// callers that run several plans at once on threads of their own.
class ThreadLimit {
 public:
  explicit ThreadLimit(int threads);
  ~ThreadLimit();
  ThreadLimit(const ThreadLimit&) = delete;
  ThreadLimit& operator=(const ThreadLimit&) = delete;

 private:
  int previous_;
};

}  // namespace nn
