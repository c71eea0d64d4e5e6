// Where the images of a batch lie in each tensor of a plan, for running the images one at a time.
//
// A batch of N images is "separable" when every operator of the model treats the images apart:
// then image n of every output depends on image n of the inputs alone, and a plan made for one
// image gives the same numbers run N times. Each tensor has a batch axis: its extent there is N
// times the extent one image has, and, seen as [before, N, rest], image n is [:, n, :]. The
// graph inputs have it first; each operator says where its outputs have it, or that it mixes
// the images (or cannot tell), and the batch is then run as a whole.
#pragma once

#include <optional>
#include <vector>

#include "nn/graph.hpp"

namespace nn::detail {

// No batch axis: a constant, or a value the images do not enter.
inline constexpr int kNoBatch = -1;

// The batch axis of each output of node n, given its inputs (with their batch axes) and output
// shapes; nullopt when the operator can mix the images of a batch of `images`.
std::optional<std::vector<int>> batch_axes_of(const Node& n, int opset, const std::vector<TensorInfo>& in,
                                              const std::vector<int>& in_axis, const std::vector<Shape>& out,
                                              int64_t images);

// Inputs an operator reads only for their values as sizes, indices or limits (a Reshape's
// target, a Slice's ends, a Resize's sizes): there a value computed from the batch's shape may
// stand, since the plan for one image computes it from its own shape.
bool reads_as_sizes(const Node& n, size_t input);

}  // namespace nn::detail
