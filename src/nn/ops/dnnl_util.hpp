// oneDNN plumbing shared by the convolution, matmul and pooling operators.
#pragma once

#include <oneapi/dnnl/dnnl.hpp>

#include <functional>
#include <mutex>

#include "nn/ops/util.hpp"

namespace nn::detail {

dnnl::engine& cpu_engine();

// Weights reordered into the layout a primitive wants, made once per model and layout and
// shared by every plan.
class WeightCache {
 public:
  // `src` describes `data` as stored in the model; the result has layout `want`.
  dnnl::memory get(const void* key, const dnnl::memory::desc& src, const void* data, const dnnl::memory::desc& want);
  // For a layout oneDNN cannot reorder into (a kernel of our own): `fill` writes it, once per
  // model and layout.
  dnnl::memory get(const void* key, const dnnl::memory::desc& want, const std::function<void(float*)>& fill);

 private:
  struct Entry {
    const void* key;
    dnnl::memory::desc want;
    dnnl::memory mem;
    std::shared_ptr<std::vector<char>> storage;
  };
  std::mutex mu_;
  std::vector<Entry> entries_;
};

// Runs a primitive with the given arguments plus a scratchpad owned by the calling thread.
void execute(RunCtx& ctx, const dnnl::primitive& p, const dnnl::memory::desc& scratch,
             std::unordered_map<int, dnnl::memory> args);

// Fused activations as oneDNN post-ops.
dnnl::primitive_attr make_attr(const std::vector<PostOp>& post);

// True when oneDNN fell back to its reference implementation: plain loops, tens of times slower
// than its kernels, taken when no kernel of this ISA handles the layouts asked for.
bool is_reference(const dnnl::primitive_desc_base& pd);

// Plain row-major layout for a shape.
dnnl::memory::desc plain_desc(const Shape& s);

// 8 or 16 when `md` is the channel-blocked layout nChw8c / nChw16c of the 4-D shape `s`, else 0.
int channel_block(const dnnl::memory::desc& md, const Shape& s);

// True when `md` is the channels-last layout (nhwc) of the 4-D shape `s`.
bool is_nhwc(const dnnl::memory::desc& md, const Shape& s);

// Converts between two layouts of one tensor.
std::unique_ptr<Kernel> reorder_kernel(const dnnl::memory::desc& from, const dnnl::memory::desc& to);

// Applies fused activations in place, for kernels that do not use oneDNN.
void apply_post_ops(const std::vector<PostOp>& post, float* y, int64_t n);

// A per-channel bias then fused activations, in place over a 4-D tensor of `shape` stored as
// `md`, in one pass. False (and nothing done) for layouts other than plain, nhwc, nChw8c and
// nChw16c.
class BiasPostOps {
 public:
  bool prepare(const dnnl::memory::desc& md, const Shape& shape, const float* bias, std::vector<PostOp> post);
  void run(float* y) const;

 private:
  enum { plain, nhwc, blocked } layout_ = plain;
  int64_t images_ = 0, channels_ = 0, spatial_ = 0, block_ = 0;
  std::vector<float> bias_;
  std::vector<PostOp> post_;
};

}  // namespace nn::detail
