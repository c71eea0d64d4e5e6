// oneDNN plumbing shared by the convolution, matmul and pooling operators.
#include "nn/ops/dnnl_util.hpp"

#include <oneapi/dnnl/dnnl.hpp>

namespace nn::detail {

dnnl::engine& cpu_engine() {
  static dnnl::engine e(dnnl::engine::kind::cpu, 0);
  return e;
}

dnnl::memory WeightCache::get(const void* key, const dnnl::memory::desc& src, const void* data,
                              const dnnl::memory::desc& want) {
  std::lock_guard lock(mu_);
  for (const auto& e : entries_)
    if (e.key == key && e.want == want) return e.mem;
  auto storage = std::make_shared<std::vector<char>>(want.get_size() + 64);
  void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage->data()) + 63) & ~uintptr_t{63});
  dnnl::memory out(want, cpu_engine(), aligned);
  dnnl::memory in(src, cpu_engine(), const_cast<void*>(data));
  dnnl::stream s(cpu_engine());
  dnnl::reorder(in, out).execute(s, in, out);
  s.wait();
  entries_.push_back({key, want, out, storage});
  return out;
}

void execute(RunCtx& ctx, const dnnl::primitive& p, const dnnl::memory::desc& scratch,
             std::unordered_map<int, dnnl::memory> args) {
  thread_local std::vector<char> pad;
  const size_t need = scratch.get_size();
  if (need) {
    if (pad.size() < need + 64) pad.resize(need + 64);
    void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(pad.data()) + 63) & ~uintptr_t{63});
    args.emplace(DNNL_ARG_SCRATCHPAD, dnnl::memory(scratch, cpu_engine(), aligned));
  }
  p.execute(*ctx.stream, args);
}

dnnl::primitive_attr make_attr(const std::vector<PostOp>& post) {
  dnnl::primitive_attr attr;
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  if (post.empty()) return attr;
  dnnl::post_ops ops;
  for (const auto& p : post) {
    switch (p.kind) {
      case PostOp::relu: ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, 0.0f, 0.0f); break;
      case PostOp::clip: ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_clip, p.a, p.b); break;
      case PostOp::linear: ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_linear, p.a, p.b); break;
      case PostOp::sigmoid: ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_logistic, 0.0f, 0.0f); break;
      case PostOp::swish: ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_swish, 1.0f, 0.0f); break;
      case PostOp::hardswish: ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_hardswish, 0.0f, 0.0f); break;
    }
  }
  attr.set_post_ops(ops);
  return attr;
}

dnnl::memory::desc plain_desc(const Shape& s) {
  dnnl::memory::dims d(s.empty() ? size_t{1} : s.size(), 1);
  for (size_t k = 0; k < s.size(); ++k) d[k] = s[k];
  dnnl::memory::dims st(d.size(), 1);
  for (size_t k = d.size(); k-- > 1;) st[k - 1] = st[k] * d[k];
  return dnnl::memory::desc(d, dnnl::memory::data_type::f32, st);
}

int channel_block(const dnnl::memory::desc& md, const Shape& s) {
  if (md.is_zero() || s.size() != 4) return 0;
  const dnnl::memory::dims d(s.begin(), s.end());
  if (md == dnnl::memory::desc(d, dnnl::memory::data_type::f32, dnnl::memory::format_tag::nChw16c)) return 16;
  if (md == dnnl::memory::desc(d, dnnl::memory::data_type::f32, dnnl::memory::format_tag::nChw8c)) return 8;
  return 0;
}

bool is_nhwc(const dnnl::memory::desc& md, const Shape& s) {
  if (md.is_zero() || s.size() != 4) return false;
  return md == dnnl::memory::desc(dnnl::memory::dims(s.begin(), s.end()), dnnl::memory::data_type::f32,
                                  dnnl::memory::format_tag::acdb);
}

namespace {
class ReorderKernel final : public Kernel {
 public:
  ReorderKernel(const dnnl::memory::desc& from, const dnnl::memory::desc& to)
      : from_(from), to_(to), prim_(dnnl::reorder::primitive_desc(cpu_engine(), from, cpu_engine(), to)) {}
  void run(RunCtx& ctx, const void* const* in, void* const* out) const override {
    dnnl::memory a(from_, cpu_engine(), const_cast<void*>(in[0])), b(to_, cpu_engine(), out[0]);
    prim_.execute(*ctx.stream, a, b);
  }

 private:
  dnnl::memory::desc from_, to_;
  dnnl::reorder prim_;
};
}  // namespace

std::unique_ptr<Kernel> reorder_kernel(const dnnl::memory::desc& from, const dnnl::memory::desc& to) {
  return std::make_unique<ReorderKernel>(from, to);
}

void apply_post_ops(const std::vector<PostOp>& post, float* y, int64_t n) {
  for (const auto& p : post) {
    for (int64_t k = 0; k < n; ++k) {
      float& v = y[k];
      switch (p.kind) {
        case PostOp::relu: v = v > 0 ? v : 0; break;
        case PostOp::clip: v = std::clamp(v, p.a, p.b); break;
        case PostOp::linear: v = p.a * v + p.b; break;
        case PostOp::sigmoid: v = 1.0f / (1.0f + std::exp(-v)); break;
        case PostOp::swish: v = v / (1.0f + std::exp(-v)); break;
        case PostOp::hardswish: v = v * std::clamp(v + 3.0f, 0.0f, 6.0f) / 6.0f; break;
      }
    }
  }
}

}  // namespace nn::detail
