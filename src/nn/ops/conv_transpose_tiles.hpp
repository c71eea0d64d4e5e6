// The fast path of ConvTranspose for strides equal to the kernel.
#pragma once

#include "nn/ops/conv_common.hpp"
#include "nn/ops/dnnl_util.hpp"

namespace nn::detail {

// A kernel for `out` from the node in `c` when its stride equals its kernel, without padding
// or groups; null otherwise (or when oneDNN has no convolution for it). Sets the output layout.
std::unique_ptr<Kernel> tiled_conv_transpose(CompileCtx& c, const Window& win, const Shape& out);

}  // namespace nn::detail
