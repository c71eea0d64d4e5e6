// The planner: typed, folded, scheduled steps for concrete input shapes.
#pragma once

#include <memory>

#include "nn/graph.hpp"
#include "nn/ops/dnnl_util.hpp"

namespace nn::detail {

// What every plan of a model shares: the graph with its weights, and weights in kernel layouts.
struct Shared {
  Graph graph;
  WeightCache weights;
};

std::expected<std::shared_ptr<Plan>, std::string> make_plan(std::shared_ptr<const Shared> shared,
                                                            const std::vector<Shape>& input_shapes);

// Runs one node on known inputs at plan or load time.
std::expected<std::vector<std::shared_ptr<Value>>, std::string> evaluate_node(const Node& n, int opset,
                                                                              WeightCache& weights,
                                                                              const std::vector<ValuePtr>& inputs);

}  // namespace nn::detail
