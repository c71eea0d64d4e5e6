// LogSoftmax along an axis.
#include "nn/ops/ops.hpp"
#include "nn/ops/softmax.hpp"

namespace nn::detail {

// Defers the whole compile to the code shared with softmax, where the flag true marks the log
// variant.
static CompileResult compile_log_softmax(CompileCtx& c) { return compile_softmax_like(c, true); }

OpDef op_log_softmax() {
  OpDef d;
  d.name = "LogSoftmax";
  d.attrs = {{"axis", AttrKind::i}};
  d.compile = compile_log_softmax;
  return d;
}

}  // namespace nn::detail
