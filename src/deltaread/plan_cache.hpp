// Prepared model plans by input size, most recently used first, at most `capacity` of them.
// Every plan keeps its own buffers for the intermediate tensors (hundreds of megabytes for a
// large picture or a wide batch), so keeping one per size ever met would grow without bound.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <utility>

#include "nn/nn.hpp"

namespace deltaread {

template <typename Key>
class PlanCache {
 public:
  explicit PlanCache(size_t capacity) : capacity_(capacity) {}

  // The plan for `key` (now the most recently used), or null.
  std::shared_ptr<nn::Plan> find(const Key& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().second;
      }
    }
    return nullptr;
  }

  // Stores the plan under `key`, replacing any plan there and dropping the least recently used
  // one when the cache is full.
  void put(const Key& key, std::shared_ptr<nn::Plan> plan) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.erase(it);
        break;
      }
    }
    entries_.emplace_front(key, std::move(plan));
    while (entries_.size() > capacity_) entries_.pop_back();
  }

  size_t size() const { return entries_.size(); }

 private:
  size_t capacity_;
  std::list<std::pair<Key, std::shared_ptr<nn::Plan>>> entries_;
};

}  // namespace deltaread
