// AveragePool (2-D), padding counted or not.
#include "nn/ops/ops.hpp"
#include "nn/ops/pool.hpp"

namespace nn::detail {

static CompileResult compile_average_pool(CompileCtx& c) { return compile_pool(c, false); }

OpDef op_average_pool() { return pool_def("AveragePool", compile_average_pool); }

}  // namespace nn::detail
