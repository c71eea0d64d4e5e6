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
#include <functional>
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
  // Takes the buffer over; it is cut or grown (with zeros) to the shape's element count.
  Tensor(Shape shape, FloatBuffer&& data);
  // A tensor whose values are left for the caller to write.
  static Tensor uninitialized(Shape shape);

  const Shape& shape() const { return shape_; }
  size_t rank() const { return shape_.size(); }
  int64_t dim(size_t axis) const { return shape_.at(axis); }
  int64_t size() const { return static_cast<int64_t>(data_.size()); }
  // The same values under another shape of as many elements; false (and no change) otherwise.
  bool reshape(Shape shape);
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

  // A new runnable plan for these concrete input shapes (one per input, in inputs() order).
  // Session keeps plans for reuse.
  std::expected<std::shared_ptr<Plan>, std::string> plan(const std::vector<Shape>& input_shapes) const;

  struct Impl;

 private:
  friend class Session;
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

// A loaded model with the plans for the input shapes met most recently: the one way the
// pipelines run a model. At most `max_plans` plans are kept (least recently used goes first);
// they own no intermediate memory of their own, only compiled kernels and folded constants.
// Copies share one cache. Safe to use from several threads at once.
class Session {
 public:
  Session(Model model, size_t max_plans);

  const Model& model() const;
  size_t max_plans() const;
  size_t cached_plans() const;
  // True when a plan for these shapes is in the cache (does not refresh its place).
  bool has_plan(const std::vector<Shape>& input_shapes) const;

  // The cached plan for these shapes, or a new one (a failure is returned and nothing cached).
  std::expected<std::shared_ptr<Plan>, std::string> plan(const std::vector<Shape>& input_shapes) const;
  // Runs the plan for the inputs' shapes.
  std::expected<std::vector<Tensor>, std::string> run(const std::vector<Tensor>& inputs, RunOptions options = {}) const;
  // Runs a one-input model on a batch of images `slice` images at a time (the input split
  // along its first axis), so that intermediate tensors are sized for `slice` images rather
  // than for the whole batch. `each` gets every slice's outputs before the next slice runs,
  // with the slice's first image and its number of real images: a last, shorter slice is
  // padded with copies of its final image, so one plan serves the whole batch, and the outputs
  // of the copies are to be ignored. A batch of at most `slice` images runs whole, unpadded.
  // Models whose images do not influence each other give the same values as one whole run.
  using SliceFn = std::function<std::expected<void, std::string>(int64_t first, int64_t count, std::vector<Tensor>& outputs)>;
  std::expected<void, std::string> run_slices(const Tensor& batch, int64_t slice, const SliceFn& each) const;
  // run_slices with the slices' outputs put together again along `output_batch_axis`.
  std::expected<std::vector<Tensor>, std::string> run_sliced(const Tensor& batch, int64_t slice,
                                                             size_t output_batch_axis) const;

  // Makes the plan for these shapes and runs it once on zeros, so that its first real run
  // finds memory and kernels ready.
  std::expected<void, std::string> warm_up(const std::vector<Shape>& input_shapes) const;

  // Frees this model's pooled intermediate memory (runs in progress keep theirs): for a model
  // that runs once per request, before the request's next stage needs memory of its own.
  void release_arenas() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Gives memory kept between runs back to the system: the pooled intermediate memory of every
// model, the kernels' per-thread working buffers and free heap pages. Plans (with their compiled
// kernels) and weights in kernel layouts stay. Waits for runs in progress; for the end of a
// request, when the next one may be minutes away.
void release_memory();

// Threads the kernels of plans run on the calling thread use (set_num_threads, ThreadLimit).
int kernel_threads();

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
