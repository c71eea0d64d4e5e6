// Every operator the engine knows, one definition per file in this folder.
#pragma once

#include "nn/graph.hpp"

namespace nn::detail {

// Declares one factory per operator, each taking no arguments and returning its OpDef by value.
// The definition carries the operator's name, its input limits and attributes where these are set,
// and the compile function that checks a node and plans its kernel.
OpDef op_add();
OpDef op_average_pool();
OpDef op_batch_normalization();
OpDef op_cast();
OpDef op_clip();
OpDef op_concat();
OpDef op_conv();
OpDef op_conv_transpose();
OpDef op_conv_transpose_pair();
OpDef op_div();
OpDef op_dropout();
OpDef op_flatten();
OpDef op_gather();
OpDef op_global_average_pool();
OpDef op_hard_sigmoid();
OpDef op_identity();
OpDef op_log_softmax();
OpDef op_matmul();
OpDef op_max_pool();
OpDef op_mul();
OpDef op_pow();
OpDef op_reduce_mean();
OpDef op_relu();
OpDef op_reshape();
OpDef op_resize();
OpDef op_scale_add();
OpDef op_scale_concat();
OpDef op_shape();
OpDef op_sigmoid();
OpDef op_slice();
OpDef op_softmax();
OpDef op_sqrt();
OpDef op_squeeze();
OpDef op_sub();
OpDef op_transpose();
OpDef op_unsqueeze();

}  // namespace nn::detail
