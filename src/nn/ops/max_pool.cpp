// MaxPool (2-D). Only the values output is supported.
#include "nn/ops/ops.hpp"
#include "nn/ops/pool.hpp"

namespace nn::detail {

static CompileResult compile_max_pool(CompileCtx& c) { return compile_pool(c, true); }

OpDef op_max_pool() { return pool_def("MaxPool", compile_max_pool); }

}  // namespace nn::detail
