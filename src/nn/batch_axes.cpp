#include "nn/batch_axes.hpp"

#include <algorithm>
#include <string_view>

namespace nn::detail {

namespace {

using Axes = std::optional<std::vector<int>>;

int64_t norm(int64_t a, size_t rank) { return a < 0 ? a + static_cast<int64_t>(rank) : a; }

bool one_of(std::string_view op, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), op) != names.end();
}

// An operator's axes, from an attribute (older opsets) or a constant input (newer ones).
std::optional<std::vector<int64_t>> axes_list(const Node& n, const std::vector<TensorInfo>& in, bool from_input,
                                              size_t input) {
  if (!from_input) return n.attr_ints("axes");
  if (input >= in.size() || !in[input].present) return std::vector<int64_t>{};
  const Value* v = in[input].constant;
  if (!v) return std::nullopt;
  std::vector<int64_t> r;
  for (int64_t k = 0; k < v->count(); ++k) r.push_back(v->as_int(k));
  return r;
}

bool contains_axis(const std::vector<int64_t>& axes, int64_t b, size_t rank) {
  for (int64_t a : axes)
    if (norm(a, rank) == b) return true;
  return false;
}

// Numpy broadcasting: every image-carrying input on one output axis, every other input of
// extent 1 (or absent) there.
Axes broadcast_axis(const std::vector<TensorInfo>& in, const std::vector<int>& axis, const Shape& out) {
  const int64_t r = static_cast<int64_t>(out.size());
  int a = kNoBatch;
  for (size_t j = 0; j < in.size(); ++j) {
    if (!in[j].present || axis[j] < 0) continue;
    const int aj = axis[j] + static_cast<int>(r - static_cast<int64_t>(in[j].shape.size()));
    if ((a != kNoBatch && a != aj) || in[j].shape[axis[j]] != out[aj]) return std::nullopt;
    a = aj;
  }
  for (size_t j = 0; j < in.size(); ++j) {
    if (!in[j].present || axis[j] >= 0) continue;
    if (!in[j].constant) return std::nullopt;
    const int64_t k = a - (r - static_cast<int64_t>(in[j].shape.size()));
    if (k >= 0 && in[j].shape[k] != 1) return std::nullopt;
  }
  return std::vector<int>{a};
}

// A reshape keeps the order of the elements: the images stay apart when some output axis has the
// same extent before it as the batch axis has, and a whole number of images along it.
Axes reshaped_axis(const Shape& x, int b, const Shape& y, int64_t images) {
  int64_t before = 1;
  for (int k = 0; k < b; ++k) before *= x[k];
  int64_t p = 1;
  for (size_t k = 0; k < y.size(); ++k) {
    if (p == before && y[k] % images == 0) return std::vector<int>{static_cast<int>(k)};
    p *= y[k];
    if (p > before) break;
  }
  return std::nullopt;
}

// MatMul: the images along the rows of A, the columns of B, or a batch dimension of both.
Axes matmul_axis(const std::vector<TensorInfo>& in, const std::vector<int>& axis, const Shape& out) {
  const Shape& sa = in[0].shape;
  const Shape& sb = in[1].shape;
  if (sa.size() < 2 || sb.size() < 2) return std::nullopt;
  const int ra = static_cast<int>(sa.size()), rb = static_cast<int>(sb.size()), r = static_cast<int>(out.size());
  const int ba = axis[0], bb = axis[1];
  if ((ba < 0 && !in[0].constant) || (bb < 0 && !in[1].constant)) return std::nullopt;
  if (ba == ra - 1 || bb == rb - 2) return std::nullopt;  // along the sums
  if (ba == ra - 2) {
    if (bb >= 0) return std::nullopt;
    return std::vector<int>{r - 2};
  }
  if (bb == rb - 1) {
    if (ba >= 0) return std::nullopt;
    return std::vector<int>{r - 1};
  }
  // A batch dimension: the broadcasting rule over the leading dimensions.
  std::vector<TensorInfo> lead(2);
  for (int j = 0; j < 2; ++j) {
    lead[j].present = true;
    lead[j].constant = in[j].constant;
    lead[j].shape.assign(in[j].shape.begin(), in[j].shape.end() - 2);
  }
  return broadcast_axis(lead, axis, Shape(out.begin(), out.end() - 2));
}

}  // namespace

bool reads_as_sizes(const Node& n, size_t input) {
  if (n.op == "Reshape") return input == 1;
  if (n.op == "Slice") return input >= 1;
  if (n.op == "Resize") return input >= 1;
  return false;
}

std::optional<std::vector<int>> batch_axes_of(const Node& n, int opset, const std::vector<TensorInfo>& in,
                                              const std::vector<int>& in_axis, const std::vector<Shape>& out,
                                              int64_t images) {
  int first = -1;
  for (size_t j = 0; j < in.size(); ++j)
    if (in[j].present && in_axis[j] >= 0) {
      first = static_cast<int>(j);
      break;
    }
  if (first < 0 || out.empty()) return std::nullopt;
  const Shape& x = in[first].shape;
  const int b = in_axis[first];
  const std::string_view op = n.op;
  const auto all = [&](int a) { return std::vector<int>(out.size(), a); };
  // Only the first input carries images; the rest are parameters.
  const auto only_first = [&]() {
    for (size_t j = 0; j < in.size(); ++j)
      if (in[j].present && j != static_cast<size_t>(first) && (in_axis[j] >= 0 || !in[j].constant)) return false;
    return first == 0;
  };

  if (one_of(op, {"Relu", "Clip", "Sigmoid", "HardSigmoid", "Sqrt", "Cast", "Identity", "Dropout"})) {
    if (!only_first()) return std::nullopt;
    for (const Shape& o : out)
      if (o != x) return std::nullopt;
    return all(b);
  }
  if (one_of(op, {"Add", "Sub", "Mul", "Div", "Pow"})) return broadcast_axis(in, in_axis, out[0]);
  if (one_of(op, {"Conv", "ConvTranspose", "glyphtide.ConvTransposePair", "MaxPool", "AveragePool",
                  "GlobalAveragePool", "BatchNormalization", "Resize", "glyphtide.ScaleAdd",
                  "glyphtide.ScaleConcat"})) {
    // Per image by definition, with the images along the first axis; weights and other
    // parameters are constants (a per-channel gate of one image per row is an input too).
    if (b != 0) return std::nullopt;
    for (size_t j = 0; j < in.size(); ++j) {
      if (!in[j].present) continue;
      if (in_axis[j] >= 0) {
        if (in_axis[j] != 0 || in[j].shape[0] != x[0]) return std::nullopt;
      } else if (!in[j].constant) {
        return std::nullopt;
      } else if (op.starts_with("glyphtide.Scale") && in[j].shape.size() == 4 && in[j].shape[0] != 1) {
        return std::nullopt;
      }
    }
    if (!in_axis.empty() && in_axis[0] != 0) return std::nullopt;
    for (const Shape& o : out)
      if (o.empty() || o[0] != x[0]) return std::nullopt;
    return all(0);
  }
  if (op == "Transpose") {
    if (!only_first()) return std::nullopt;
    std::vector<int64_t> perm = n.attr_ints("perm");
    if (perm.empty())
      for (size_t k = x.size(); k-- > 0;) perm.push_back(static_cast<int64_t>(k));
    for (size_t j = 0; j < perm.size(); ++j)
      if (norm(perm[j], x.size()) == b) return std::vector<int>{static_cast<int>(j)};
    return std::nullopt;
  }
  if (one_of(op, {"Reshape", "Flatten", "Squeeze", "Unsqueeze"})) {
    if (!only_first()) return std::nullopt;
    return reshaped_axis(x, b, out[0], images);
  }
  if (op == "MatMul") return matmul_axis(in, in_axis, out[0]);
  if (op == "Concat") {
    const int64_t a = norm(n.attr_i("axis", 0), x.size());
    if (a == b) return std::nullopt;
    for (size_t j = 0; j < in.size(); ++j)
      if (in[j].present && (in_axis[j] != b || in[j].shape.size() != x.size())) return std::nullopt;
    return all(b);
  }
  if (op == "Slice") {
    if (!only_first()) return std::nullopt;
    auto axes = axes_list(n, in, opset >= 10, 3);
    if (!axes) return std::nullopt;
    if (axes->empty()) {
      // All the leading axes, as many as there are starts.
      const int64_t starts = opset >= 10 ? (in.size() > 1 && in[1].present ? in[1].count() : 0)
                                         : static_cast<int64_t>(n.attr_ints("starts").size());
      if (b < starts) return std::nullopt;
    } else if (contains_axis(*axes, b, x.size())) {
      return std::nullopt;
    }
    return all(b);
  }
  if (op == "Gather") {
    if (!only_first()) return std::nullopt;
    const int64_t a = norm(n.attr_i("axis", 0), x.size());
    if (a == b || in.size() < 2) return std::nullopt;
    const int64_t idx_rank = static_cast<int64_t>(in[1].shape.size());
    return std::vector<int>{static_cast<int>(b < a ? b : b + idx_rank - 1)};
  }
  if (op == "ReduceMean") {
    if (!only_first()) return std::nullopt;
    auto axes = axes_list(n, in, opset >= 18, 1);
    if (!axes || axes->empty() || contains_axis(*axes, b, x.size())) return std::nullopt;
    if (n.attr_i("keepdims", 1) != 0) return all(b);
    int64_t gone = 0;
    for (int64_t a : *axes) gone += norm(a, x.size()) < b;
    return std::vector<int>{static_cast<int>(b - gone)};
  }
  if (one_of(op, {"Softmax", "LogSoftmax"})) {
    if (!only_first()) return std::nullopt;
    const int64_t a = norm(n.attr_i("axis", opset < 13 ? 1 : -1), x.size());
    // Before opset 13 the axes from `axis` on are one row.
    if (opset < 13 ? b >= a : b == a) return std::nullopt;
    return all(b);
  }
  return std::nullopt;
}

}  // namespace nn::detail
