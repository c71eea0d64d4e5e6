// 3x3 convolutions with stride 1 by Winograd's minimal filtering F(2x2, 3x3), for AVX2 cores.
#pragma once

#include "nn/ops/conv_common.hpp"

namespace nn::detail {

// A kernel for the convolution `c` describes (weights c.in[1], bias c.input(2), the node's
// fused activations) when it is one this path covers: a 3x3 kernel, stride and dilation 1, one
// group, channel counts that are whole numbers of 8-channel blocks, the input channels-last or
// in 8-channel blocks, and oneDNN's best instruction set AVX2 (it has its own Winograd kernels
// only for AVX-512). The output is in 8-channel blocks; c.out[0] gets its layout. nullptr when
// the convolution is not one of these.
std::unique_ptr<Kernel> winograd_conv(CompileCtx& c, const Window& win, int64_t group, const Shape& out);

}  // namespace nn::detail
