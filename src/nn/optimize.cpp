// Rewrites done once when a model is loaded, independent of input shapes: folding of
// weight-only sub-graphs, BatchNormalization folded into the convolution before it,
// activations fused into convolutions, identities dropped.
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>

#include "nn/plan.hpp"

namespace nn::detail {
namespace {

struct Uses {
  std::unordered_map<std::string, int> count;
  std::set<std::string> outputs;
  explicit Uses(const Graph& g) {
    for (const auto& n : g.nodes)
      for (const auto& i : n.inputs)
        if (!i.empty()) ++count[i];
    outputs.insert(g.outputs.begin(), g.outputs.end());
  }
  // Read by exactly one node and not a graph output.
  bool single(const std::string& name) const {
    auto it = count.find(name);
    return it != count.end() && it->second == 1 && !outputs.count(name);
  }
};

const Value* const_of(const Graph& g, const std::string& name) {
  auto it = g.constants.find(name);
  return it == g.constants.end() ? nullptr : it->second.get();
}

bool is_scalar_value(const Value* v, double x) {
  if (!v || v->type != DType::f32 || v->count() != 1 || v->shape.size() > 1) return false;
  return v->f[0] == x;
}

// Replaces every read of `from` by `to`.
void rename_uses(Graph& g, const std::string& from, const std::string& to) {
  for (auto& n : g.nodes)
    for (auto& i : n.inputs)
      if (i == from) i = to;
}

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

// Conv -> BatchNormalization with known statistics becomes one Conv with adjusted weights.
void fold_batch_norm(Graph& g) {
  Uses uses(g);
  std::unordered_map<std::string, size_t> producer;
  for (size_t k = 0; k < g.nodes.size(); ++k)
    for (const auto& o : g.nodes[k].outputs) producer[o] = k;
  std::vector<bool> drop(g.nodes.size(), false);
  for (size_t k = 0; k < g.nodes.size(); ++k) {
    Node& bn = g.nodes[k];
    if (bn.op != "BatchNormalization" || bn.outputs.size() != 1) continue;
    auto p = producer.find(bn.inputs[0]);
    if (p == producer.end()) continue;
    Node& conv = g.nodes[p->second];
    if (conv.op != "Conv" || !conv.post.empty() || !uses.single(conv.outputs[0])) continue;
    const Value* w = const_of(g, conv.inputs[1]);
    const Value* b = conv.inputs.size() > 2 && !conv.inputs[2].empty() ? const_of(g, conv.inputs[2]) : nullptr;
    if (!w || w->type != DType::f32 || w->shape.empty() || (conv.inputs.size() > 2 && !conv.inputs[2].empty() && !b)) continue;
    const Value* prm[4];
    bool ok = true;
    const int64_t m = w->shape[0];
    for (int j = 0; j < 4; ++j) {
      prm[j] = const_of(g, bn.inputs[j + 1]);
      ok = ok && prm[j] && prm[j]->type == DType::f32 && prm[j]->count() == m;
    }
    if (!ok || (b && (b->type != DType::f32 || b->count() != m))) continue;
    const float eps = bn.attr_f("epsilon", 1e-5f);
    auto nw = std::make_shared<Value>(*w);
    auto nb = Value::make(DType::f32, {m});
    const int64_t per = w->count() / m;
    for (int64_t c = 0; c < m; ++c) {
      const float s = prm[0]->f[c] / std::sqrt(prm[3]->f[c] + eps);
      for (int64_t j = 0; j < per; ++j) nw->f[c * per + j] *= s;
      nb->f[c] = ((b ? b->f[c] : 0.0f) - prm[2]->f[c]) * s + prm[1]->f[c];
    }
    const std::string base = conv.outputs[0];
    g.constants[base + ".folded_w"] = nw;
    g.constants[base + ".folded_b"] = nb;
    conv.inputs.resize(3);
    conv.inputs[1] = base + ".folded_w";
    conv.inputs[2] = base + ".folded_b";
    conv.outputs[0] = bn.outputs[0];
    drop[k] = true;
  }
  std::vector<Node> kept;
  for (size_t k = 0; k < g.nodes.size(); ++k)
    if (!drop[k]) kept.push_back(std::move(g.nodes[k]));
  g.nodes = std::move(kept);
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


// A constant with a single element, as a float.
std::optional<float> scalar_of(const Graph& g, const std::string& name) {
  const Value* v = const_of(g, name);
  if (!v || v->type != DType::f32 || v->count() != 1 || v->shape.size() > 1) return std::nullopt;
  return v->f[0];
}

// Activations and scalar affine steps after a Conv or ConvTranspose become post-ops of it:
// Relu, Sigmoid, Clip, HardSigmoid, x*s, x/s, x+b, x-b, x*sigmoid(x) (swish) and
// x*clip(x+3,0,6)/6 (hard swish).
void fuse_activations(Graph& g) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (auto& n : g.nodes) {
      // Neighbouring affine steps compose into one.
      std::vector<PostOp> merged;
      for (const auto& p : n.post) {
        if (p.kind == PostOp::linear && !merged.empty() && merged.back().kind == PostOp::linear) {
          PostOp& q = merged.back();
          q = {PostOp::linear, p.a * q.a, p.a * q.b + p.b};
        } else {
          merged.push_back(p);
        }
      }
      n.post = std::move(merged);
    }
    std::unordered_map<std::string, std::vector<size_t>> readers;
    for (size_t k = 0; k < g.nodes.size(); ++k)
      for (const auto& i : g.nodes[k].inputs)
        if (!i.empty()) readers[i].push_back(k);
    std::set<std::string> outs(g.outputs.begin(), g.outputs.end());
    std::vector<bool> drop(g.nodes.size(), false);
    for (size_t k = 0; k < g.nodes.size(); ++k) {
      Node& conv = g.nodes[k];
      if (drop[k] || (conv.op != "Conv" && conv.op != "ConvTranspose")) continue;
      for (;;) {
        const std::string x = conv.outputs[0];
        if (outs.count(x)) break;
        // oneDNN 2.6 computes post-ops after a hard swish wrongly in its jit kernels.
        if (!conv.post.empty() && conv.post.back().kind == PostOp::hardswish) break;
        const auto& rd = readers[x];
        std::vector<size_t> live;
        for (size_t r : rd)
          if (!drop[r]) live.push_back(r);
        auto take = [&](size_t r, const std::string& out) {
          drop[r] = true;
          conv.outputs[0] = out;
          changed = true;
        };
        if (live.size() == 1) {
          Node& n = g.nodes[live[0]];
          if (n.outputs.size() != 1) break;
          if (n.op == "Relu") {
            conv.post.push_back({PostOp::relu});
          } else if (n.op == "Sigmoid") {
            conv.post.push_back({PostOp::sigmoid});
          } else if (n.op == "HardSigmoid") {
            conv.post.push_back({PostOp::linear, n.attr_f("alpha", 0.2f), n.attr_f("beta", 0.5f)});
            conv.post.push_back({PostOp::clip, 0.0f, 1.0f});
          } else if (n.op == "Clip") {
            float lo = -INFINITY, hi = INFINITY;
            if (g.opset < 11) {
              lo = n.attr_f("min", lo);
              hi = n.attr_f("max", hi);
            } else {
              bool ok = true;
              for (size_t j = 1; j < n.inputs.size() && j < 3; ++j) {
                if (n.inputs[j].empty()) continue;
                auto v = scalar_of(g, n.inputs[j]);
                if (!v) ok = false;
                else (j == 1 ? lo : hi) = *v;
              }
              if (!ok) break;
            }
            if (lo == 0.0f && hi == INFINITY) conv.post.push_back({PostOp::relu});
            else conv.post.push_back({PostOp::clip, lo, hi});
          } else if (n.op == "Mul" || n.op == "Add" || n.op == "Sub" || n.op == "Div") {
            const bool first = n.inputs[0] == x;
            const std::string& other = first ? n.inputs[1] : n.inputs[0];
            if (other == x) break;
            auto v = scalar_of(g, other);
            if (!v) break;
            if (n.op == "Mul") conv.post.push_back({PostOp::linear, *v, 0.0f});
            else if (n.op == "Add") conv.post.push_back({PostOp::linear, 1.0f, *v});
            else if (n.op == "Sub" && first) conv.post.push_back({PostOp::linear, 1.0f, -*v});
            else if (n.op == "Sub") conv.post.push_back({PostOp::linear, -1.0f, *v});
            else if (n.op == "Div" && first) conv.post.push_back({PostOp::linear, 1.0f / *v, 0.0f});
            else break;
          } else {
            break;
          }
          take(live[0], n.outputs[0]);
          continue;
        }
        if (live.size() != 2) break;
        // swish: Sigmoid(x) read only by Mul(x, Sigmoid(x)).
        Node* a = &g.nodes[live[0]];
        Node* b = &g.nodes[live[1]];
        if (b->op == "Sigmoid" || (b->op == "Add" && a->op == "Mul")) std::swap(a, b);
        if (a->op == "Sigmoid" && b->op == "Mul") {
          const std::string s = a->outputs[0];
          if (outs.count(s) || readers[s].size() != 1) break;
          if (!((b->inputs[0] == x && b->inputs[1] == s) || (b->inputs[1] == x && b->inputs[0] == s))) break;
          conv.post.push_back({PostOp::swish});
          drop[&*a - &g.nodes[0]] = true;
          take(b - &g.nodes[0], b->outputs[0]);
          continue;
        }
        // hard swish: Mul(x, Clip(Add(x, 3), 0, 6)) then Div by 6 (or Mul by 1/6).
        if (a->op == "Add" && b->op == "Mul") {
          const std::string& other = a->inputs[0] == x ? a->inputs[1] : a->inputs[0];
          auto three = scalar_of(g, other);
          if (!three || *three != 3.0f) break;
          const std::string t = a->outputs[0];
          if (outs.count(t) || readers[t].size() != 1) break;
          Node& clip = g.nodes[readers[t][0]];
          if (clip.op != "Clip") break;
          std::optional<float> lo, hi;
          if (g.opset < 11) {
            lo = clip.attr_f("min", -INFINITY);
            hi = clip.attr_f("max", INFINITY);
          } else if (clip.inputs.size() >= 3) {
            lo = scalar_of(g, clip.inputs[1]);
            hi = scalar_of(g, clip.inputs[2]);
          }
          if (!lo || !hi || *lo != 0.0f || *hi != 6.0f) break;
          const std::string c = clip.outputs[0];
          if (outs.count(c) || readers[c].size() != 1 || readers[c][0] != static_cast<size_t>(b - &g.nodes[0])) break;
          if (!((b->inputs[0] == x && b->inputs[1] == c) || (b->inputs[1] == x && b->inputs[0] == c))) break;
          const std::string m = b->outputs[0];
          if (outs.count(m) || readers[m].size() != 1) break;
          Node& div = g.nodes[readers[m][0]];
          float scale = 0;
          if (div.op == "Div" && div.inputs[0] == m) {
            auto v = scalar_of(g, div.inputs[1]);
            if (v) scale = 6.0f / *v;
          } else if (div.op == "Mul") {
            auto v = scalar_of(g, div.inputs[0] == m ? div.inputs[1] : div.inputs[0]);
            if (v) scale = 6.0f * *v;
          }
          if (scale == 0) break;
          if (std::abs(scale - 1.0f) > 1e-7f) break;
          conv.post.push_back({PostOp::hardswish});
          drop[a - &g.nodes[0]] = true;
          drop[readers[t][0]] = true;
          drop[b - &g.nodes[0]] = true;
          take(readers[m][0], div.outputs[0]);
          continue;
        }
        break;
      }
    }
    std::vector<Node> kept;
    for (size_t k = 0; k < g.nodes.size(); ++k)
      if (!drop[k]) kept.push_back(std::move(g.nodes[k]));
    g.nodes = std::move(kept);
  }
}


// y = Conv(x * s + t) with scalar s, t and no padding is Conv with weights * s and a bias grown
// by t * (sum of each filter's weights): the scalar steps before an unpadded convolution go.
void fold_affine_into_conv(Graph& g) {
  bool changed = true;
  while (changed) {
    changed = false;
    std::unordered_map<std::string, std::vector<size_t>> readers;
    for (size_t k = 0; k < g.nodes.size(); ++k)
      for (const auto& i : g.nodes[k].inputs)
        if (!i.empty()) readers[i].push_back(k);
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
  fold_batch_norm(g);
  drop_identities(g);
  fuse_activations(g);
  fold_affine_into_conv(g);
  return {};
}

}  // namespace nn::detail
