// Arena memory handed from plan to plan.
#include <algorithm>

#include "nn/plan.hpp"

namespace nn::detail {

namespace {
struct PoolRegistry {
  std::mutex mu;
  std::vector<ArenaPool*> live;
};
PoolRegistry& pools() {
  static PoolRegistry* r = new PoolRegistry;  // never destroyed, like the models it serves
  return *r;
}
}  // namespace

ArenaPool::ArenaPool() {
  std::lock_guard lock(pools().mu);
  pools().live.push_back(this);
}

ArenaPool::~ArenaPool() {
  std::lock_guard lock(pools().mu);
  auto& live = pools().live;
  live.erase(std::find(live.begin(), live.end(), this));
}

// The blocks are swapped out under the lock and freed after it, so other threads do not wait for
// the freeing.
void ArenaPool::clear() {
  std::vector<Block> gone;
  {
    std::lock_guard lock(mu_);
    gone.swap(kept_);
  }
}

// The registry lock is held throughout, so no pool can finish its destructor during the loop; each
// pool's own lock is taken inside it, in that order.
void release_arena_pools() {
  std::lock_guard lock(pools().mu);
  for (ArenaPool* p : pools().live) p->clear();
}

// Best fit: with 100, 300 and 200 bytes kept, a request for 150 gets the 200. The block leaves the
// pool, so no two callers share it, and its old contents are not cleared.
ArenaPool::Block ArenaPool::take(size_t bytes) {
  {
    std::lock_guard lock(mu_);
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->bytes >= bytes && (best == kept_.end() || it->bytes < best->bytes)) best = it;
    if (best != kept_.end()) {
      Block b = std::move(*best);
      kept_.erase(best);
      return b;
    }
  }
  // Room to grow: the next picture's plan is often a little larger.
  const size_t with_room = bytes + bytes / 4;
  return {Buffer(large_alloc(with_room)), with_room};
}

void ArenaPool::give(Block b) {
  std::lock_guard lock(mu_);
  kept_.push_back(std::move(b));
  // Over the limit the smallest block goes, which may be the one just given back.
  if (kept_.size() > kKept) {
    auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const Block& x, const Block& y) { return x.bytes < y.bytes; });
    kept_.erase(smallest);
  }
}

}  // namespace nn::detail
