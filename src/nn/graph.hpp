// Internal representation of a loaded model and the contract between the planner and the
// operators. Nothing here is visible outside src/nn.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nn/nn.hpp"

#include <oneapi/dnnl/dnnl.hpp>

namespace nn::detail {

// Element types the engine computes with. Every integer type of a file is held as int64.
enum class DType { f32, i64 };

inline const char* dtype_name(DType t) { return t == DType::f32 ? "float" : "int64"; }
inline size_t dtype_size(DType t) { return t == DType::f32 ? 4 : 8; }

int64_t numel(const Shape& s);

// Names of the operators the optimiser makes by fusing nodes start with this.
inline constexpr std::string_view kInternalOpPrefix = "glyphtide.";

// The most elements any one tensor may have, in a file or in a plan.
inline constexpr int64_t kMaxTensorElements = int64_t{1} << 34;
// The element count of a shape, or nothing when a dimension is negative or the product of its
// non-zero dimensions exceeds kMaxTensorElements. An empty tensor is held to the same bound, so
// that strides and offsets computed over its dimensions stay in range too.
inline std::optional<int64_t> checked_numel(const Shape& s) {
  int64_t nonzero = 1;
  bool empty = false;
  for (int64_t d : s) {
    if (d < 0) return std::nullopt;
    if (d == 0) {
      empty = true;
      continue;
    }
    if (nonzero > kMaxTensorElements / d) return std::nullopt;
    nonzero *= d;
  }
  return empty ? 0 : nonzero;
}

// A float as an int64, truncated toward zero as a cast does, with NaN as 0 and values beyond
// the range clamped to its ends (where a plain cast is undefined).
inline int64_t float_to_int64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Integer arithmetic on tensors wraps around in two's complement, as other runtimes do, rather
// than overflowing.
inline int64_t wrapping_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrapping_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t wrapping_mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
std::string shape_str(const Shape& s);

// A tensor whose contents are known without running the model: a weight, a folded constant.
struct Value {
  DType type = DType::f32;
  Shape shape;
  std::vector<float> f;    // when type == f32
  std::vector<int64_t> i;  // when type == i64
  int64_t count() const { return numel(shape); }
  const void* raw() const { return type == DType::f32 ? static_cast<const void*>(f.data()) : i.data(); }
  void* raw() { return type == DType::f32 ? static_cast<void*>(f.data()) : i.data(); }
  // Element k as a double / int64, whatever the type.
  double as_double(int64_t k) const { return type == DType::f32 ? f[k] : static_cast<double>(i[k]); }
  int64_t as_int(int64_t k) const { return type == DType::f32 ? float_to_int64(f[k]) : i[k]; }
  static std::shared_ptr<Value> make(DType t, Shape s);
};
using ValuePtr = std::shared_ptr<const Value>;

enum class AttrKind { i, f, s, t, ints, floats, strings, other };
const char* attr_kind_name(AttrKind k);

struct Attr {
  AttrKind kind = AttrKind::other;
  int64_t i = 0;
  float f = 0;
  std::string s;
  ValuePtr t;
  std::vector<int64_t> ints;
  std::vector<float> floats;
};

// An activation (or chain of them) applied to a convolution's output inside the kernel.
struct PostOp {
  enum Kind { relu, clip, linear, sigmoid, swish, hardswish } kind;
  float a = 0, b = 0;
};

struct Node {
  std::string op;
  std::string name;
  int index = 0;  // position in the file, for messages
  std::vector<std::string> inputs;  // "" for an omitted optional input
  std::vector<std::string> outputs;
  std::map<std::string, Attr> attrs;
  std::vector<PostOp> post;  // fused activations (Conv, ConvTranspose)
  // For a node the load-time rewrites made out of others: those nodes, in order. The planner
  // plans them instead when the fused operator does not fit the shapes (CompileCtx::unfuse).
  std::shared_ptr<const std::vector<Node>> unfused;

  std::string where() const;  // "(node 12)" or "(node 12 'conv_3')"
  bool has(const std::string& a) const { return attrs.count(a) != 0; }
  int64_t attr_i(const std::string& a, int64_t def) const;
  float attr_f(const std::string& a, float def) const;
  std::string attr_s(const std::string& a, const std::string& def) const;
  std::vector<int64_t> attr_ints(const std::string& a, std::vector<int64_t> def = {}) const;
};

struct Graph {
  int opset = 0;
  std::vector<Node> nodes;  // topologically sorted
  std::map<std::string, ValuePtr> constants;
  std::vector<std::string> inputs, outputs;
  std::map<std::string, std::vector<Dim>> declared;
  std::map<std::string, DType> input_types;
};

// What the planner knows about one input or output of a node.
struct TensorInfo {
  bool present = false;
  DType type = DType::f32;
  Shape shape;
  const Value* constant = nullptr;  // set when the contents are known at plan time
  // Memory layout when it is one of oneDNN's blocked layouts; zero (the default) means plain
  // row-major. Only operators marked layout-aware ever see a blocked input.
  dnnl::memory::desc md;
  int64_t count() const { return numel(shape); }
  bool blocked() const { return !md.is_zero(); }
};

struct RunCtx {
  dnnl::stream* stream = nullptr;
};

// A compiled operator for fixed shapes. run() may be called from several threads at once.
class Kernel {
 public:
  virtual ~Kernel() = default;
  virtual void run(RunCtx& ctx, const void* const* in, void* const* out) const = 0;
};

class WeightCache;

struct CompileCtx {
  const Node& node;
  int opset;
  WeightCache* weights;  // the model's cache of weights in kernel layouts
  std::vector<TensorInfo> in;
  std::vector<TensorInfo> out;  // sized to node.outputs; the operator fills type and shape
  bool alias = false;           // output 0 is input 0 reinterpreted (Reshape & co): no kernel
  std::vector<std::shared_ptr<Value>> folded;  // outputs the operator already knows (Shape)
  bool need_plain = false;      // a layout-aware operator asks for its inputs in plain layout
  bool unfuse = false;          // a fused operator asks for the nodes it replaced (Node::unfused)
  double flops = 0;             // arithmetic of one run (multiply-adds count two), for the profile

  std::string err(const std::string& msg) const;  // "<Op> <where>: msg"
  const TensorInfo& input(size_t k) const;         // an absent input if k is out of range
};

using CompileResult = std::expected<std::unique_ptr<Kernel>, std::string>;
using CompileFn = CompileResult (*)(CompileCtx&);

struct OpDef {
  std::string name;
  int min_inputs = 1, max_inputs = 1;
  int min_outputs = 1, max_outputs = 1;
  std::vector<std::pair<std::string, AttrKind>> attrs;  // known attributes and their kinds
  CompileFn compile = nullptr;
  bool layout_aware = false;  // may be given inputs in a blocked layout
};

const OpDef* find_op(const std::string& name);
std::vector<std::string> op_names();

// Kernel from a lambda, for the simple operators.
template <class F>
class FnKernel final : public Kernel {
 public:
  explicit FnKernel(F f) : f_(std::move(f)) {}
  void run(RunCtx& ctx, const void* const* in, void* const* out) const override { f_(ctx, in, out); }

 private:
  F f_;
};
template <class F>
std::unique_ptr<Kernel> make_kernel(F f) {
  return std::make_unique<FnKernel<F>>(std::move(f));
}

// Model loading and load-time rewriting.
std::expected<Graph, std::string> parse_model(const unsigned char* data, size_t size);
class WeightCache;
std::expected<void, std::string> optimize_graph(Graph& g, WeightCache& weights);

// Threads the kernels use for the current run.
int thread_count();

}  // namespace nn::detail
