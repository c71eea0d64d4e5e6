#include "zeln/ctc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace zeln::ctc {

namespace {
constexpr float kNegInf = -std::numeric_limits<float>::infinity();
}

float log_sum_exp(float a, float b) {
  if (a == kNegInf) return b;
  if (b == kNegInf) return a;
  const float m = std::max(a, b);
  return m + std::log1p(std::exp(-std::abs(a - b)));
}

std::vector<DecodeStep> greedy_decode(std::span<const float> scores, size_t steps, size_t classes) {
  std::vector<DecodeStep> out;
  if (classes == 0) return out;
  uint32_t prev = 0;
  for (size_t t = 0; t < steps; ++t) {
    const float* row = scores.data() + t * classes;
    size_t best = 0;
    for (size_t c = 1; c < classes; ++c)
      if (row[c] > row[best]) best = c;
    const auto label = static_cast<uint32_t>(best);
    if (label != 0 && label != prev) out.push_back({label, static_cast<uint32_t>(t)});
    prev = label;
  }
  return out;
}

namespace {

// Prefixes live in a tree: each node is its parent's prefix plus one label. Emission times are
// kept apart in a second tree, because the same prefix can be reached along paths that emit
// its labels at different steps; each candidate keeps the times of its most likely path.
struct Node {
  int32_t parent;
  uint32_t label;
};
struct TimeNode {
  int32_t parent;
  uint32_t pos;
};

struct Beam {
  int32_t node;
  int32_t times;        // time node of the best path, −1 for none
  float blank;          // log-probability of the paths ending in a blank
  float non_blank;      // log-probability of the paths ending in the prefix's last label
  float best;           // largest single contribution this step
  int32_t time_parent;  // when `fresh`: the best path emitted its last label at `time_pos`
  uint32_t time_pos;
  bool fresh;
  float total() const { return log_sum_exp(blank, non_blank); }
};

uint64_t child_key(int32_t parent, uint32_t label) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(parent)) << 32) | label;
}

}  // namespace

std::vector<DecodeStep> beam_decode(std::span<const float> scores, size_t steps, size_t classes, uint32_t width) {
  if (classes == 0 || width == 0) return {};
  std::vector<Node> nodes{{-1, 0}};
  std::vector<TimeNode> times;
  std::vector<Beam> beams{{0, -1, 0.0f, kNegInf, kNegInf, -1, 0, false}};
  std::vector<Beam> next;
  std::unordered_map<int32_t, size_t> next_index;        // node → position in `next`
  std::unordered_map<uint64_t, int32_t> known_children;  // (parent, label) → node of a live prefix

  auto slot = [&](int32_t node) -> Beam& {
    auto [it, inserted] = next_index.try_emplace(node, next.size());
    if (inserted) next.push_back({node, -1, kNegInf, kNegInf, kNegInf, -1, 0, false});
    return next[it->second];
  };
  // Records which path contributes most to a candidate; the first of equal ones wins.
  auto keep_times = [](Beam& b, float value, int32_t times_of_parent, bool fresh, uint32_t pos) {
    if (!(value > b.best)) return;
    b.best = value;
    b.fresh = fresh;
    if (fresh) {
      b.time_parent = times_of_parent;
      b.time_pos = pos;
    } else {
      b.times = times_of_parent;
    }
  };

  for (size_t t = 0; t < steps; ++t) {
    const float* row = scores.data() + t * classes;
    const auto pos = static_cast<uint32_t>(t);
    next.clear();
    next_index.clear();
    known_children.clear();
    for (const Beam& b : beams)
      if (b.node != 0) known_children.emplace(child_key(nodes[b.node].parent, nodes[b.node].label), b.node);

    for (size_t bi = 0; bi < beams.size(); ++bi) {
      const Beam b = beams[bi];
      const float total = b.total();
      const uint32_t last = b.node == 0 ? 0 : nodes[b.node].label;
      {
        Beam& same = slot(b.node);
        const float v = total + row[0];
        same.blank = log_sum_exp(same.blank, v);
        keep_times(same, v, b.times, false, 0);
      }
      for (size_t c = 1; c < classes; ++c) {
        const float s = row[c];
        if (s == kNegInf || std::isnan(s)) continue;
        const auto label = static_cast<uint32_t>(c);
        const uint64_t key = child_key(b.node, label);
        int32_t child;
        if (auto it = known_children.find(key); it != known_children.end()) {
          child = it->second;
        } else {
          child = static_cast<int32_t>(nodes.size());
          nodes.push_back({b.node, label});
          known_children.emplace(key, child);
        }
        if (label == last) {
          // A repeat without a blank between stays the same prefix; the extension needs one.
          Beam& same = slot(b.node);
          const float v = b.non_blank + s;
          same.non_blank = log_sum_exp(same.non_blank, v);
          keep_times(same, v, b.times, false, 0);
          Beam& ext = slot(child);
          const float e = b.blank + s;
          ext.non_blank = log_sum_exp(ext.non_blank, e);
          keep_times(ext, e, b.times, true, pos);
        } else {
          Beam& ext = slot(child);
          const float e = total + s;
          ext.non_blank = log_sum_exp(ext.non_blank, e);
          keep_times(ext, e, b.times, true, pos);
        }
      }
    }
    // Keep the best `width` candidates; equal scores keep their order of creation.
    std::stable_sort(next.begin(), next.end(), [](const Beam& a, const Beam& b) { return a.total() > b.total(); });
    if (next.size() > width) next.resize(width);
    for (Beam& b : next) {
      if (b.fresh) {
        b.times = static_cast<int32_t>(times.size());
        times.push_back({b.time_parent, b.time_pos});
      }
      b.best = kNegInf;
      b.fresh = false;
    }
    beams.swap(next);
  }

  const Beam* best = &beams.front();
  for (const Beam& b : beams)
    if (b.total() > best->total()) best = &b;
  std::vector<DecodeStep> out;
  int32_t tn = best->times;
  for (int32_t n = best->node; n > 0; n = nodes[n].parent) {
    out.push_back({nodes[n].label, tn >= 0 ? times[static_cast<size_t>(tn)].pos : 0});
    if (tn >= 0) tn = times[static_cast<size_t>(tn)].parent;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace zeln::ctc
