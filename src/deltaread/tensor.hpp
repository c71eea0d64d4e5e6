// Owned row-major float arrays passed between the pipeline's stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nn/nn.hpp"

namespace deltaread {

// [rows, cols]: the detector's probability map.
struct Array2 {
  size_t rows = 0, cols = 0;
  std::vector<float> data;
  float at(size_t r, size_t c) const { return data[r * cols + c]; }
};

// [n, t, c]: the recogniser's scores per item, time step and class.
struct Array3 {
  size_t n = 0, t = 0, c = 0;
  nn::FloatBuffer data;  // moved out of the recogniser's output, never copied
  const float* row(size_t i, size_t step) const { return data.data() + (i * t + step) * c; }
};

}  // namespace deltaread
