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

// The obstacles inside a partition: `count` indices into the search's obstacles, kept from
// `offset` on in the search's list of indices.
struct ObstacleRun {
  size_t offset = 0;
  uint32_t count = 0;
};

struct Partition {
  IntRect boundary;
  ObstacleRun obstacles;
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

// The search's work is bounded. Where few rectangles of the minimum size exist, it would split
// the page around every obstacle along every path (a grid of 2,000 small boxes gives billions of
// partitions); it ends instead once it has visited `max_visits` partitions or copied
// `max_copies` obstacles into the partitions it pushed, with what it has yielded so far. A page
// of text reaches its 80 separators within a fifth of either (at most about 100,000 visits and
// 600,000 copies on the evaluation pages). The copies bound the memory the search holds: every
// partition's obstacles are appended, as indices, to one list that lives as long as the search.
struct SearchBounds {
  size_t max_visits = 500'000;
  size_t max_copies = 3'000'000;
};

class MaxEmptyRects {
 public:
  MaxEmptyRects(const std::vector<IntRect>& obstacles, const IntRect& boundary, uint32_t min_width,
                uint32_t min_height, SearchBounds bounds = {});
  // The next empty rectangle, or none when the search is exhausted or its work is used up.
  std::optional<IntRect> next();
  // Partitions taken from the queue, and obstacles copied into pushed partitions, so far.
  size_t visited() const { return visited_; }
  size_t copied() const { return copied_; }

 private:
  PartitionHeap queue_;
  std::vector<IntRect> obstacles_;  // by centre, left to right, then top to bottom
  std::vector<uint32_t> runs_;      // the partitions' obstacles, one run after another
  uint32_t min_width_, min_height_;
  SearchBounds bounds_;
  size_t visited_ = 0, copied_ = 0;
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
