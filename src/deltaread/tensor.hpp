// The arrays passed between the pipeline's stages are nn::Tensor: the detector's probability map
// [rows, cols] and the recogniser's scores [n, t, c] per item, time step and class.
#pragma once

#include "nn/nn.hpp"
