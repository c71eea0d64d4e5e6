// Small shared pieces: tensors, values, attribute access, thread settings.
#include <omp.h>

#include <atomic>
#include <stdexcept>

#include "nn/graph.hpp"

namespace nn {

Tensor::Tensor(Shape shape, float fill) : shape_(std::move(shape)) {
  int64_t n = 1;
  for (int64_t d : shape_) n *= d < 0 ? 0 : d;
  data_.assign(static_cast<size_t>(n), fill);
}

Tensor::Tensor(Shape shape, std::vector<float> data) : shape_(std::move(shape)), data_(std::move(data)) {
  int64_t n = 1;
  for (int64_t d : shape_) n *= d < 0 ? 0 : d;
  if (static_cast<int64_t>(data_.size()) != n) data_.resize(static_cast<size_t>(n), 0.0f);
}

namespace {
std::atomic<int> g_threads{0};
}

void set_num_threads(int threads) { g_threads.store(threads < 0 ? 0 : threads); }

namespace detail {

int thread_count() {
  int t = g_threads.load();
  return t > 0 ? t : omp_get_num_procs();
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
  static const TensorInfo absent;
  return k < in.size() ? in[k] : absent;
}

}  // namespace detail
}  // namespace nn
