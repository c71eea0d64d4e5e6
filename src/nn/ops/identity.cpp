// Identity (and Dropout at inference): the output is the input.
#include "nn/ops/ops.hpp"
#include "nn/ops/util.hpp"

namespace nn::detail {

static CompileResult compile_identity(CompileCtx& c) {
  c.out[0].type = c.in[0].type;
  c.out[0].shape = c.in[0].shape;
  c.alias = true;
  return nullptr;
}

OpDef op_identity() {
  OpDef d;
  d.name = "Identity";
  d.compile = compile_identity;
  return d;
}

OpDef op_dropout() {
  OpDef d;
  d.name = "Dropout";
  d.max_inputs = 3;
  d.compile = compile_identity;
  return d;
}

}  // namespace nn::detail
