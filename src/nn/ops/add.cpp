// Add: element-wise, with broadcasting.
#include "nn/ops/binary.hpp"
#include "nn/ops/ops.hpp"

namespace nn::detail {

// Adds two tensors through the shared broadcasting code; int64 sums use wrapping_add, since plain
// signed overflow would be undefined.
static CompileResult compile_add(CompileCtx& c) {
  return compile_binary(
      c, [](float x, float y) { return x + y; }, [](int64_t x, int64_t y) { return wrapping_add(x, y); });
}

OpDef op_add() { return binary_def("Add", compile_add); }

}  // namespace nn::detail
