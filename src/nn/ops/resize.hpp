// The source rows and columns of a Resize, shared with the operators that fuse one.
#pragma once

#include "nn/ops/util.hpp"

namespace nn::detail {

// Per output row (y) and column (x): the source indices and, when linear, the weight of the
// second one. Nearest modes have y0 == y1 and x0 == x1.
struct ResizeTables {
  Shape out;
  bool linear = false;
  std::vector<int64_t> y0, y1, x0, x1;
  std::vector<float> wy, wx;
};

// The tables of a Resize node compiled with `c` (input 0 and the scales or sizes in c.in).
std::expected<ResizeTables, std::string> resize_tables(const CompileCtx& c);

}  // namespace nn::detail
