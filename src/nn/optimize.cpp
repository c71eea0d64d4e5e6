// Rewrites done once when a model is loaded, independent of input shapes: folding of
// weight-only sub-graphs, identities dropped, what follows a convolution fused into it, scalar
// steps before an unpadded convolution folded into its weights.
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>

#include "nn/graph_edit.hpp"
#include "nn/plan.hpp"

namespace nn::detail {
namespace {

std::expected<void, std::string> fold_constants(Graph& g, WeightCache& w) {
  std::vector<Node> kept;
  for (auto& n : g.nodes) {
    bool all = true;
    std::vector<ValuePtr> ins;
    for (const auto& i : n.inputs) {
      if (i.empty()) {
        ins.push_back(nullptr);
        continue;
      }
      auto it = g.constants.find(i);
      if (it == g.constants.end()) {
        all = false;
        break;
      }
      ins.push_back(it->second);
    }
    if (!all) {
      kept.push_back(std::move(n));
      continue;
    }
    auto r = evaluate_node(n, g.opset, w, ins);
    if (!r) return std::unexpected(r.error());
    for (size_t j = 0; j < n.outputs.size(); ++j)
      if (!n.outputs[j].empty()) g.constants[n.outputs[j]] = (*r)[j];
  }
  g.nodes = std::move(kept);
  return {};
}

// Nodes that pass their input through unchanged: Identity, Dropout, x*1, x/1, x+0, x-0.
void drop_identities(Graph& g) {
  Uses uses(g);
  std::vector<Node> kept;
  for (auto& n : g.nodes) {
    bool pass = false;
    if ((n.op == "Identity" || n.op == "Dropout") && n.outputs.size() == 1) pass = true;
    if ((n.op == "Mul" || n.op == "Div") && is_scalar_value(const_of(g, n.inputs[1]), 1.0)) pass = true;
    if ((n.op == "Add" || n.op == "Sub") && is_scalar_value(const_of(g, n.inputs[1]), 0.0)) pass = true;
    if (n.op == "Mul" && is_scalar_value(const_of(g, n.inputs[0]), 1.0)) {
      std::swap(n.inputs[0], n.inputs[1]);
      pass = true;
    }
    // The data input must not be a rank-0 or [1] tensor that a scalar of rank 1 would widen.
    if (pass && (uses.outputs.count(n.outputs[0]) || g.constants.count(n.inputs[0]))) pass = false;
    if (pass) {
      rename_uses(g, n.outputs[0], n.inputs[0]);
      continue;
    }
    kept.push_back(std::move(n));
  }
  g.nodes = std::move(kept);
}


// y = Conv(x * s + t) with scalar s, t and no padding is Conv with weights * s and a bias grown
// by t * (sum of each filter's weights): the scalar steps before an unpadded convolution go.
void fold_affine_into_conv(Graph& g) {
  bool changed = true;
  while (changed) {
    changed = false;
    auto readers = readers_of(g);
    std::set<std::string> outs(g.outputs.begin(), g.outputs.end());
    for (size_t k = 0; k < g.nodes.size() && !changed; ++k) {
      Node& n = g.nodes[k];
      if (n.op != "Mul" && n.op != "Add") continue;
      const std::string y = n.outputs[0];
      if (outs.count(y) || readers[y].size() != 1) continue;
      std::string x;
      std::optional<float> v;
      for (int j = 0; j < 2; ++j)
        if ((v = scalar_of(g, n.inputs[j]))) {
          x = n.inputs[1 - j];
          break;
        }
      if (!v || x.empty() || g.constants.count(x)) continue;
      Node& conv = g.nodes[readers[y][0]];
      if (conv.op != "Conv" || conv.inputs[0] != y) continue;
      const std::string ap = conv.attr_s("auto_pad", "NOTSET");
      if (ap != "NOTSET" && ap != "VALID") continue;
      bool padded = false;
      for (int64_t p : conv.attr_ints("pads")) padded = padded || p != 0;
      if (padded && ap != "VALID") continue;
      const Value* w = const_of(g, conv.inputs[1]);
      const bool has_b = conv.inputs.size() > 2 && !conv.inputs[2].empty();
      const Value* b = has_b ? const_of(g, conv.inputs[2]) : nullptr;
      if (!w || w->type != DType::f32 || w->shape.size() != 4 || (has_b && (!b || b->count() != w->shape[0]))) continue;
      const int64_t m = w->shape[0], per = w->count() / m;
      auto nw = std::make_shared<Value>(*w);
      auto nb = Value::make(DType::f32, {m});
      for (int64_t o = 0; o < m; ++o) {
        double sum = 0;
        for (int64_t j = 0; j < per; ++j) sum += w->f[o * per + j];
        nb->f[o] = (b ? b->f[o] : 0.0f);
        if (n.op == "Add") nb->f[o] += static_cast<float>(*v * sum);
        else
          for (int64_t j = 0; j < per; ++j) nw->f[o * per + j] *= *v;
      }
      const std::string base = conv.outputs[0];
      const std::string wn = base + ".affine_w" + std::to_string(k), bn = base + ".affine_b" + std::to_string(k);
      g.constants[wn] = nw;
      g.constants[bn] = nb;
      conv.inputs.resize(3);
      conv.inputs[0] = x;
      conv.inputs[1] = wn;
      conv.inputs[2] = bn;
      g.nodes.erase(g.nodes.begin() + static_cast<std::ptrdiff_t>(k));
      changed = true;
    }
  }
}

}  // namespace

std::expected<void, std::string> optimize_graph(Graph& g, WeightCache& w) {
  if (auto r = fold_constants(g, w); !r) return r;
  drop_identities(g);
  merge_scaled_residuals(g);
  fuse_into_convolutions(g);
  fold_affine_into_conv(g);
  fuse_scaled_adds(g);
  fuse_scaled_concat(g);
  fuse_conv_transpose_pairs(g);
  return {};
}

}  // namespace nn::detail
