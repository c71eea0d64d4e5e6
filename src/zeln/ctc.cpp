#include "zeln/ctc.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>
#include <utility>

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

// Prefixes live in a tree: each node is its parent's prefix plus one label, and a prefix has one
// node however often it is formed, so a prefix formed again after it left the beam finds its
// surviving extensions among the candidates. Emission times are kept apart in a second tree,
// because the same prefix can be reached along paths that emit its labels at different steps;
// each candidate keeps the times of its most likely path.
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

}  // namespace

std::vector<DecodeStep> beam_decode(std::span<const float> scores, size_t steps, size_t classes, uint32_t width) {
  if (classes == 0 || width == 0) return {};
  std::vector<Node> nodes{{-1, 0}};
  std::unordered_map<uint64_t, int32_t> child_nodes;  // (parent node, label) -> node
  auto child = [&](int32_t parent, uint32_t label) {
    const uint64_t key = (uint64_t{static_cast<uint32_t>(parent)} << 32) | label;
    auto [it, added] = child_nodes.try_emplace(key, static_cast<int32_t>(nodes.size()));
    if (added) nodes.push_back({parent, label});
    return it->second;
  };
  std::vector<TimeNode> times;
  std::vector<Beam> beams{{0, -1, 0.0f, kNegInf, kNegInf, -1, 0, false}};
  std::vector<Beam> next;
  std::vector<uint32_t> order;
  std::vector<std::vector<std::pair<uint32_t, size_t>>> live_children;  // per beam: (label, beam index)
  std::priority_queue<float, std::vector<float>, std::greater<float>> best_totals;

  auto fresh_slot = [](int32_t node) { return Beam{node, -1, kNegInf, kNegInf, kNegInf, -1, 0, false}; };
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
  auto note_total = [&](float v) {
    if (best_totals.size() < width) {
      best_totals.push(v);
    } else if (v > best_totals.top()) {
      best_totals.pop();
      best_totals.push(v);
    }
  };

  for (size_t t = 0; t < steps; ++t) {
    const float* row = scores.data() + t * classes;
    const auto pos = static_cast<uint32_t>(t);

    // Classes of this step from the most to the least likely; impossible ones are left out.
    order.clear();
    for (size_t c = 1; c < classes; ++c)
      if (row[c] != kNegInf && !std::isnan(row[c])) order.push_back(static_cast<uint32_t>(c));
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return row[a] > row[b]; });

    // The candidates of this step: first every current prefix (slot i for beam i), then the
    // new prefixes in the order they are formed.
    next.clear();
    live_children.assign(beams.size(), {});
    for (size_t i = 0; i < beams.size(); ++i) {
      next.push_back(fresh_slot(beams[i].node));
      const int32_t parent = beams[i].node == 0 ? -1 : nodes[beams[i].node].parent;
      for (size_t j = 0; j < beams.size(); ++j)
        if (beams[j].node == parent) live_children[j].push_back({nodes[beams[i].node].label, i});
    }

    // Paths that stay on their prefix: a blank, or the prefix's last label once more.
    for (size_t i = 0; i < beams.size(); ++i) {
      const Beam& b = beams[i];
      const float total = b.total();
      const uint32_t last = b.node == 0 ? 0 : nodes[b.node].label;
      Beam& same = next[i];
      const float v = total + row[0];
      same.blank = log_sum_exp(same.blank, v);
      keep_times(same, v, b.times, false, 0);
      if (last != 0 && row[last] != kNegInf && !std::isnan(row[last])) {
        const float r = b.non_blank + row[last];
        same.non_blank = log_sum_exp(same.non_blank, r);
        keep_times(same, r, b.times, false, 0);
      }
    }
    // Every candidate ends with at least what it has now, and a new prefix has exactly its one
    // path. Once `width` candidates reach a value, a new prefix scoring less can never be kept,
    // so it is not formed at all.
    best_totals = {};
    for (const Beam& b : next) note_total(b.total());
    auto floor = [&] { return best_totals.size() < width ? kNegInf : best_totals.top(); };

    for (size_t i = 0; i < beams.size(); ++i) {
      const Beam b = beams[i];
      const float total = b.total();
      const uint32_t last = b.node == 0 ? 0 : nodes[b.node].label;
      // After the same label the extension needs a blank in between.
      auto extension = [&](uint32_t label) { return (label == last ? b.blank : total) + row[label]; };
      for (uint32_t label : order) {
        bool live = false;
        for (const auto& [l, idx] : live_children[i]) live = live || l == label;
        if (live) continue;  // extended below
        const float e = extension(label);
        if (e < floor()) {
          if (label == last) continue;
          break;  // every later label scores less still
        }
        Beam ext = fresh_slot(child(b.node, label));
        ext.non_blank = e;
        keep_times(ext, e, b.times, true, pos);
        next.push_back(ext);
        note_total(e);
      }
      // Prefixes already among the candidates take every contribution, however small.
      for (const auto& [label, idx] : live_children[i]) {
        if (row[label] == kNegInf || std::isnan(row[label])) continue;
        const float e = extension(label);
        Beam& ext = next[idx];
        ext.non_blank = log_sum_exp(ext.non_blank, e);
        keep_times(ext, e, b.times, true, pos);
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
