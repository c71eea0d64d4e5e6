// Small helpers for the load-time rewrites of a graph.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "nn/graph.hpp"

namespace nn::detail {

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

// The nodes reading each tensor, by position in g.nodes.
inline std::unordered_map<std::string, std::vector<size_t>> readers_of(const Graph& g) {
  std::unordered_map<std::string, std::vector<size_t>> readers;
  for (size_t k = 0; k < g.nodes.size(); ++k)
    for (const auto& i : g.nodes[k].inputs)
      if (!i.empty()) readers[i].push_back(k);
  return readers;
}

inline const Value* const_of(const Graph& g, const std::string& name) {
  auto it = g.constants.find(name);
  return it == g.constants.end() ? nullptr : it->second.get();
}

// A constant with a single element and rank 0 or 1, as a float.
inline std::optional<float> scalar_of(const Graph& g, const std::string& name) {
  const Value* v = const_of(g, name);
  if (!v || v->type != DType::f32 || v->count() != 1 || v->shape.size() > 1) return std::nullopt;
  return v->f[0];
}

inline bool is_scalar_value(const Value* v, double x) {
  if (!v || v->type != DType::f32 || v->count() != 1 || v->shape.size() > 1) return false;
  return v->f[0] == x;
}

// Replaces every read of `from` by `to`.
inline void rename_uses(Graph& g, const std::string& from, const std::string& to) {
  for (auto& n : g.nodes)
    for (auto& i : n.inputs)
      if (i == from) i = to;
}

// Keeps the nodes not marked in `drop`, in order.
// The index of the node that makes each tensor.
inline std::unordered_map<std::string, size_t> producers(const Graph& g) {
  std::unordered_map<std::string, size_t> producer;
  for (size_t k = 0; k < g.nodes.size(); ++k)
    for (const auto& o : g.nodes[k].outputs) producer[o] = k;
  return producer;
}

// Puts `fused` in the place of `last`, keeping the nodes it replaces (`parts`, then `last`) for
// shapes its kernel does not cover; `parts` are marked for drop_nodes.
inline void replace_with_fused(Graph& g, std::vector<bool>& drop, std::vector<size_t> parts, Node& last, Node fused) {
  std::sort(parts.begin(), parts.end());
  auto originals = std::make_shared<std::vector<Node>>();
  for (size_t i : parts) originals->push_back(g.nodes[i]);
  originals->push_back(last);
  fused.unfused = std::move(originals);
  for (size_t i : parts) drop[i] = true;
  last = std::move(fused);
}

inline void drop_nodes(Graph& g, const std::vector<bool>& drop) {
  std::vector<Node> kept;
  for (size_t k = 0; k < g.nodes.size(); ++k)
    if (!drop[k]) kept.push_back(std::move(g.nodes[k]));
  g.nodes = std::move(kept);
}

// Activations, scalar and per-channel affine steps and batch normalisation after a Conv or
// ConvTranspose become part of it (its weights or its post-ops).
void fuse_into_convolutions(Graph& g);

// x + x * s becomes x * (s + 1), one pass over x where there were two.
void merge_scaled_residuals(Graph& g);

// Add(Mul(x, s), r), with r maybe a nearest Resize read by nothing else, becomes one pass
// (glyphtide.ScaleAdd) that scales x, reads r's source in place and adds.
void fuse_scaled_adds(Graph& g);

// Concat along channels of inputs that are per-channel scalings (Mul) and nearest Resizes read
// by nothing else becomes one pass (glyphtide.ScaleConcat) that reads each part's source.
void fuse_scaled_concat(Graph& g);

// ConvTranspose read only by another ConvTranspose becomes one node
// (glyphtide.ConvTransposePair), which runs both as one tile kernel when their strides equal
// their kernels and as the two nodes otherwise.
void fuse_conv_transpose_pairs(Graph& g);

}  // namespace nn::detail
