// Softmax along an axis.
#include "nn/ops/ops.hpp"
#include "nn/ops/softmax.hpp"

namespace nn::detail {

// Defines Softmax on the kernel builder it shares with LogSoftmax, passing false to get
// probabilities instead of their logarithms.
static CompileResult compile_softmax(CompileCtx& c) { return compile_softmax_like(c, false); }

OpDef op_softmax() {
  OpDef d;
  d.name = "Softmax";
  d.attrs = {{"axis", AttrKind::i}};
  d.compile = compile_softmax;
  return d;
}

}  // namespace nn::detail
