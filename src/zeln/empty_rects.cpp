/*
 * Finds large empty rectangles by repeatedly splitting the most promising part of the page. The
 * search starts with the whole boundary and all obstacles in a heap; each step takes the best
 * partition, yields it when no obstacle is left in it, and otherwise splits it around one obstacle
 * and pushes the parts that are large enough. Heap, index list and counters persist between calls,
 * so each call resumes where the last one stopped. The filter pulls from such a source until a
 * rectangle differs enough from those it has already yielded.
 */
#include "zeln/empty_rects.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

namespace zeln::layout_analysis::empty_rects {

// The absolute logarithm treats tall and wide shapes alike. A 100x800 rectangle has aspect 3 and
// weight 1.5, giving about 346; a 400x200 one of equal area has aspect 1 and weight 0.5, giving
// 200. Both sides must be positive, which the search ensures by never scoring an empty rectangle.
float score(const IntRect& r) {
  const int64_t w = r.width(), h = r.height();
  const float aspect = std::abs(std::log2(static_cast<float>(h) / static_cast<float>(w)));
  const float weight = aspect < 3.0f ? 0.5f : aspect < 5.0f ? 1.5f : aspect;
  return std::sqrt(weight * static_cast<float>(w * h));
}

namespace {
bool lower(float a, float b) { return std::strong_order(a, b) == std::strong_ordering::less; }
}  // namespace

void PartitionHeap::sift_up(size_t i) {
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!lower(items_[parent].score, items_[i].score)) break;
    std::swap(items_[parent], items_[i]);
    i = parent;
  }
}

void PartitionHeap::push(Partition p) {
  items_.push_back(std::move(p));
  sift_up(items_.size() - 1);
}

std::optional<Partition> PartitionHeap::pop() {
  if (items_.empty()) return std::nullopt;
  Partition top = std::move(items_.back());
  items_.pop_back();
  if (items_.empty()) return top;
  // Now `top` holds the best partition and the former last one sits at the root.
  std::swap(top, items_[0]);
  // Sink the moved element to the bottom along the higher child, then let it rise.
  size_t i = 0;
  const size_t n = items_.size();
  while (2 * i + 2 < n) {
    const size_t l = 2 * i + 1, r = l + 1;
    const size_t child = lower(items_[r].score, items_[l].score) ? l : r;
    std::swap(items_[i], items_[child]);
    i = child;
  }
  // With an even number of items one node has a left child only, which the loop above does not
  // reach.
  if (2 * i + 1 == n - 1) {
    std::swap(items_[i], items_[n - 1]);
    i = n - 1;
  }
  sift_up(i);
  return top;
}

MaxEmptyRects::MaxEmptyRects(const std::vector<IntRect>& obstacles, const IntRect& boundary, uint32_t min_width,
                             uint32_t min_height, SearchBounds bounds)
    : obstacles_(obstacles), min_width_(min_width), min_height_(min_height), bounds_(bounds) {
  auto centre = [](int32_t a, int32_t b) { return (int64_t{a} + b) / 2; };
  // Runs are copied in this order, so the middle entry of a run is its median obstacle by centre.
  std::stable_sort(obstacles_.begin(), obstacles_.end(), [&](const IntRect& a, const IntRect& b) {
    const int64_t ax = centre(a.left, a.right), bx = centre(b.left, b.right);
    if (ax != bx) return ax < bx;
    return centre(a.top, a.bottom) < centre(b.top, b.bottom);
  });
  runs_.resize(obstacles_.size());
  for (size_t i = 0; i < runs_.size(); ++i) runs_[i] = static_cast<uint32_t>(i);
  if (!boundary.empty())
    queue_.push(Partition{boundary, {0, static_cast<uint32_t>(obstacles_.size())}, score(boundary)});
}

std::optional<IntRect> MaxEmptyRects::next() {
  // The limits are tested between partitions, so the last split may take the copies past the
  // maximum.
  while (visited_ < bounds_.max_visits && copied_ < bounds_.max_copies) {
    auto part = queue_.pop();
    if (!part) break;
    ++visited_;
    const ObstacleRun run = part->obstacles;
    if (run.count == 0) return part->boundary;
    const IntRect b = part->boundary;
    const IntRect pivot = obstacles_[runs_[run.offset + run.count / 2]];
    // The parts above, left of, below and right of the pivot each keep the full extent of the
    // other axis. They overlap, so an empty rectangle beside the pivot lies whole in at least one.
    // In a 100x100 boundary, a pivot from (40, 30) to (60, 50) leaves 100x30, 40x100, 100x50 and
    // 40x100.
    const IntRect subs[4] = {
        {b.left, b.top, b.right, pivot.top},
        {b.left, b.top, pivot.left, b.bottom},
        {b.left, pivot.bottom, b.right, b.bottom},
        {pivot.right, b.top, b.right, b.bottom},
    };
    for (const IntRect& s : subs) {
      // With a minimum of 0 a part without area passes both size tests, hence the separate test
      // for empty.
      if (std::max<int64_t>(0, s.width()) < min_width_ || std::max<int64_t>(0, s.height()) < min_height_ || s.empty())
        continue;
      const size_t start = runs_.size();
      // Reads by index because appending may reallocate the list; the run's end is fixed, so the
      // new entries are not visited.
      for (size_t k = run.offset; k < run.offset + run.count; ++k) {
        const uint32_t o = runs_[k];
        if (obstacles_[o].intersects(s)) runs_.push_back(o);
      }
      const auto inside = static_cast<uint32_t>(runs_.size() - start);
      copied_ += inside;
      queue_.push(Partition{s, {start, inside}, score(s)});
    }
  }
  return std::nullopt;
}

FilterRectIter::FilterRectIter(MaxEmptyRects search, float overlap_threshold) : threshold_(overlap_threshold) {
  // Copies of the filter's source share this one search and advance it together.
  auto shared = std::make_shared<MaxEmptyRects>(std::move(search));
  source_ = [shared] { return shared->next(); };
}

std::optional<IntRect> FilterRectIter::next() {
  while (auto r = source_()) {
    bool repeat = false;
    for (const IntRect& e : emitted_)
      if (e.overlap_ratio(*r) >= threshold_) {
        repeat = true;
        break;
      }
    if (repeat) continue;
    // Only yielded rectangles are remembered; a dropped one does not suppress later ones.
    emitted_.push_back(*r);
    return r;
  }
  return std::nullopt;
}

}  // namespace zeln::layout_analysis::empty_rects
