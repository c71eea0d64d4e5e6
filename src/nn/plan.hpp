// The planner: typed, folded, scheduled steps for concrete input shapes.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "nn/graph.hpp"
#include "nn/ops/dnnl_util.hpp"

namespace nn::detail {

struct LargeFree {
  void operator()(void* p) const { large_free(p); }
};
using Buffer = std::unique_ptr<void, LargeFree>;

// Arena memory handed from plan to plan. Most pictures get a plan of their own, and memory that
// an earlier run already touched is far cheaper than fresh pages.
class ArenaPool {
 public:
  ArenaPool();  // every pool is known to release_arena_pools()
  ~ArenaPool();
  ArenaPool(const ArenaPool&) = delete;
  ArenaPool& operator=(const ArenaPool&) = delete;
  struct Block {
    Buffer mem;
    size_t bytes = 0;
  };
  Block take(size_t bytes);  // the smallest kept block that fits, else a new one (empty when out of memory)
  void give(Block b);        // keeps the largest few
  void clear();              // frees every kept block

 private:
  static constexpr size_t kKept = 2;
  std::mutex mu_;
  std::vector<Block> kept_;
};

// What every plan of a model shares: the graph with its weights, weights in kernel layouts and
// the pool of arenas.
struct Shared {
  Graph graph;
  WeightCache weights;
  mutable ArenaPool arenas;
};

// Frees the kept blocks of every pool.
void release_arena_pools();

std::expected<std::shared_ptr<Plan>, std::string> make_plan(std::shared_ptr<const Shared> shared,
                                                            const std::vector<Shape>& input_shapes);

// Runs one node on known inputs at plan or load time.
std::expected<std::vector<std::shared_ptr<Value>>, std::string> evaluate_node(const Node& n, int opset,
                                                                              WeightCache& weights,
                                                                              const std::vector<ValuePtr>& inputs);

}  // namespace nn::detail

namespace nn {

struct Model::Impl {
  std::shared_ptr<detail::Shared> shared;
};

}  // namespace nn
