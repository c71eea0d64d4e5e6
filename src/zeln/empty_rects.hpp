// Best-first search for large axis-aligned rectangles that contain none of the given obstacles,
// and a filter that drops rectangles largely repeating one already yielded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/geometry.hpp"

namespace zeln::layout_analysis::empty_rects {

using imaging::IntRect;

// sqrt(weight × area), the weight favouring long thin rectangles.
float score(const IntRect& r);

struct Partition {
  IntRect boundary;
  std::vector<IntRect> obstacles;
  float score = 0;
};

// A binary max-heap of partitions by score in IEEE total order. Its sift rules are fixed so that
// partitions of equal score come out in a reproducible order: push rises while the parent is
// strictly lower; pop moves the last element to the root, sinks it to the bottom along the
// higher child (the right one on ties) and then lets it rise again.
class PartitionHeap {
 public:
  void push(Partition p);
  std::optional<Partition> pop();
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }

 private:
  void sift_up(size_t i);
  std::vector<Partition> items_;
};

class MaxEmptyRects {
 public:
  MaxEmptyRects(const std::vector<IntRect>& obstacles, const IntRect& boundary, uint32_t min_width,
                uint32_t min_height);
  // The next empty rectangle, or none when the search is exhausted.
  std::optional<IntRect> next();

 private:
  PartitionHeap queue_;
  uint32_t min_width_, min_height_;
};

class FilterRectIter {
 public:
  using Source = std::function<std::optional<IntRect>()>;
  FilterRectIter(MaxEmptyRects search, float overlap_threshold);
  // Filters any source of rectangles (the search, or a fixed list in tests).
  FilterRectIter(Source source, float overlap_threshold) : source_(std::move(source)), threshold_(overlap_threshold) {}
  std::optional<IntRect> next();

 private:
  Source source_;
  std::vector<IntRect> emitted_;
  float threshold_;
};

}  // namespace zeln::layout_analysis::empty_rects
