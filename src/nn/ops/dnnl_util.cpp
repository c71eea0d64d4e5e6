// oneDNN plumbing shared by the convolution, matmul and pooling operators.
#include "nn/ops/dnnl_util.hpp"

#include "nn/scratch.hpp"

#include <oneapi/dnnl/dnnl.hpp>

namespace nn::detail {

namespace {

// Plans own the primitives they run, so oneDNN's own cache only helps when a plan dropped from a
// session's cache is made again. Its default of 1024 primitives held about 130 MB of generated
// kernels after a few pages of different sizes.
constexpr int kPrimitiveCacheCapacity = 128;

// Runs once, from the static in cpu_engine(), so the cache limit is in place before any primitive
// is made on this engine.
dnnl::engine make_cpu_engine() {
  dnnl::set_primitive_cache_capacity(kPrimitiveCacheCapacity);
  return dnnl::engine(dnnl::engine::kind::cpu, 0);
}

}  // namespace

// The static is built on first use, and the language makes that thread-safe. Every memory, stream
// and reorder here uses this one engine.
dnnl::engine& cpu_engine() {
  static dnnl::engine e = make_cpu_engine();
  return e;
}

// Supplies the other overload with a fill that reorders `data` straight into the cached buffer.
// The const_cast is needed because dnnl::memory takes a mutable pointer; the reorder only reads
// from it. The wait makes sure the weights are complete before the entry is stored.
dnnl::memory WeightCache::get(const void* key, const dnnl::memory::desc& src, const void* data,
                              const dnnl::memory::desc& want) {
  return get(key, want, [&](float* out_data) {
    dnnl::memory out(want, cpu_engine(), out_data);
    dnnl::memory in(src, cpu_engine(), const_cast<void*>(data));
    dnnl::stream s(cpu_engine());
    dnnl::reorder(in, out).execute(s, in, out);
    s.wait();
  });
}

// The lock is held while `fill` runs, so a second thread asking for the same weights waits and
// then finds them finished. `fill` must therefore not call back into this cache: the mutex is not
// recursive.
dnnl::memory WeightCache::get(const void* key, const dnnl::memory::desc& want, const std::function<void(float*)>& fill) {
  std::lock_guard lock(mu_);
  // Keys are compared by address, not by contents, and one key can have several entries, one per
  // layout.
  for (const auto& e : entries_)
    if (e.key == key && e.want == want) return e.mem;
  // 64 spare bytes leave room to round the start up to a 64-byte boundary: data at 0x1010 moves to
  // 0x1040, and at most 63 bytes are skipped.
  auto storage = std::make_shared<std::vector<char>>(want.get_size() + 64);
  void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage->data()) + 63) & ~uintptr_t{63});
  fill(static_cast<float*>(aligned));
  dnnl::memory out(want, cpu_engine(), aligned);
  // A dnnl::memory built on a pointer does not own it, so the entry keeps the storage alive. The
  // returned memory is valid only as long as that storage.
  entries_.push_back({key, want, out, storage});
  return out;
}

// `args` is taken by value because the scratchpad is added to it. The buffer belongs to the thread
// and is reused by its later calls, so nothing in it may be expected to survive from one call to
// the next.
void execute(RunCtx& ctx, const dnnl::primitive& p, const dnnl::memory::desc& scratch,
             std::unordered_map<int, dnnl::memory> args) {
  thread_local ScratchBuffer pad;
  const size_t need = scratch.get_size();
  if (need) args.emplace(DNNL_ARG_SCRATCHPAD, dnnl::memory(scratch, cpu_engine(), pad.get(need)));
  p.execute(*ctx.stream, args);
}

// User scratchpad mode is set even without post-ops, since execute() is what passes the scratch
// memory. The post-ops are appended in vector order, which is the order oneDNN applies them in.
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

bool is_reference(const dnnl::primitive_desc_base& pd) {
  return std::string_view(pd.impl_info_str()).starts_with("ref");
}

// A scalar becomes one dimension of size 1. Strides are built from the last dimension back: {2, 3,
// 4} gives {12, 4, 1}.
dnnl::memory::desc plain_desc(const Shape& s) {
  dnnl::memory::dims d(s.empty() ? size_t{1} : s.size(), 1);
  for (size_t k = 0; k < s.size(); ++k) d[k] = s[k];
  dnnl::memory::dims st(d.size(), 1);
  for (size_t k = d.size(); k-- > 1;) st[k - 1] = st[k] * d[k];
  return dnnl::memory::desc(d, dnnl::memory::data_type::f32, st);
}

// Compares whole descriptors, so another data type or different strides also give 0, as does an
// empty descriptor.
int channel_block(const dnnl::memory::desc& md, const Shape& s) {
  if (md.is_zero() || s.size() != 4) return 0;
  const dnnl::memory::dims d(s.begin(), s.end());
  if (md == dnnl::memory::desc(d, dnnl::memory::data_type::f32, dnnl::memory::format_tag::nChw16c)) return 16;
  if (md == dnnl::memory::desc(d, dnnl::memory::data_type::f32, dnnl::memory::format_tag::nChw8c)) return 8;
  return 0;
}

// The tag acdb names the memory order; the dimensions themselves stay in N, C, H, W order.
bool is_nhwc(const dnnl::memory::desc& md, const Shape& s) {
  if (md.is_zero() || s.size() != 4) return false;
  return md == dnnl::memory::desc(dnnl::memory::dims(s.begin(), s.end()), dnnl::memory::data_type::f32,
                                  dnnl::memory::format_tag::acdb);
}

namespace {
// The reorder primitive is built once in the constructor; run() only wraps the two pointers, which
// must hold data in the layouts given there.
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

// Each activation passes over all n values before the next starts, so callers with large tensors
// do better to hand over small pieces, as BiasPostOps::run does.
void apply_post_ops(const std::vector<PostOp>& post, float* y, int64_t n) {
  for (const auto& p : post) {
    const float a = p.a, b = p.b;
    switch (p.kind) {
      case PostOp::relu:
#pragma omp simd
        for (int64_t k = 0; k < n; ++k) y[k] = y[k] > 0 ? y[k] : 0;
        break;
      case PostOp::clip:
#pragma omp simd
        for (int64_t k = 0; k < n; ++k) y[k] = std::min(std::max(y[k], a), b);
        break;
      case PostOp::linear:
#pragma omp simd
        for (int64_t k = 0; k < n; ++k) y[k] = a * y[k] + b;
        break;
      case PostOp::sigmoid: sigmoid_fast(y, y, n); break;
      case PostOp::swish: sigmoid_fast(y, y, n, true); break;
      case PostOp::hardswish:
#pragma omp simd
        // For example, 1 gives 1 * 4 / 6 = 0.667; values of -3 or less give 0, and from 3 up they
        // pass unchanged.
        for (int64_t k = 0; k < n; ++k) y[k] = y[k] * std::min(std::max(y[k] + 3.0f, 0.0f), 6.0f) / 6.0f;
        break;
    }
  }
}

// Records the sizes and layout that run() later splits the work by, and copies the bias, so the
// caller's array need not outlive the call. An empty descriptor counts as plain.
bool BiasPostOps::prepare(const dnnl::memory::desc& md, const Shape& shape, const float* bias, std::vector<PostOp> post) {
  if (shape.size() != 4) return false;
  images_ = shape[0];
  channels_ = shape[1];
  spatial_ = shape[2] * shape[3];
  if (md.is_zero() || md == plain_desc(shape)) {
    layout_ = plain;
  } else if (is_nhwc(md, shape)) {
    // The assignment in the condition is intended: block_ becomes 8 or 16, and 0 falls through to
    // the refusal.
    layout_ = nhwc;
  } else if ((block_ = channel_block(md, shape))) {
    layout_ = blocked;
  } else {
    return false;
  }
  // A null bias leaves bias_ empty, which run() takes as no bias to add.
  bias_.assign(bias ? bias : nullptr, bias ? bias + channels_ : nullptr);
  post_ = std::move(post);
  return true;
}

// Needs a successful prepare() first, and `y` in the layout given there.
void BiasPostOps::run(float* y) const {
  // Pieces of a few thousand values: the bias and every post-op pass over a piece while it
  // is in the first-level cache.
  constexpr int64_t kPiece = 2048;
  // Adds the bias, then activates, in that order. A period of 1 means one bias value for the whole
  // piece; otherwise `len` must be a multiple of `period`, or the inner loop would write past the
  // piece.
  auto finish = [&](float* p, int64_t len, const float* b, int64_t period) {
    if (b) {
      if (period == 1) {
        const float v = *b;
#pragma omp simd
        for (int64_t k = 0; k < len; ++k) p[k] += v;
      } else {
        for (int64_t k = 0; k < len; k += period)
#pragma omp simd
          for (int64_t j = 0; j < period; ++j) p[k + j] += b[j];
      }
    }
    apply_post_ops(post_, p, len);
  };
  const float* b = bias_.empty() ? nullptr : bias_.data();
  if (layout_ == plain) {
    // Rows of one channel: pieces within a row share its bias.
    const int64_t per_row = (spatial_ + kPiece - 1) / kPiece;
    // With 5000 spatial values a row has 3 pieces, of 2048, 2048 and 904. Piece 4 is then row 1
    // from value 2048. Rows run on across images, hence row % channels_ for the bias.
    parallel_for(images_ * channels_ * per_row, kPiece, [&](int64_t i0, int64_t i1) {
      for (int64_t i = i0; i < i1; ++i) {
        const int64_t row = i / per_row, s0 = i % per_row * kPiece, len = std::min(kPiece, spatial_ - s0);
        finish(y + row * spatial_ + s0, len, b ? b + row % channels_ : nullptr, 1);
      }
    });
    return;
  }
  // Pixel-major pieces: a whole number of channel groups each, the bias repeating with them.
  const int64_t group = layout_ == nhwc ? channels_ : block_;
  // 20 channels in blocks of 16 take 2 blocks, and 2048 / 16 makes pieces of 128 pixels. The lower
  // limit of 1 covers channels-last tensors with more than 2048 channels.
  const int64_t blocks = layout_ == nhwc ? 1 : (channels_ + block_ - 1) / block_;
  const int64_t pixels = std::max<int64_t>(1, kPiece / group);
  const int64_t per_plane = (spatial_ + pixels - 1) / pixels;
  parallel_for(images_ * blocks * per_plane, kPiece, [&](int64_t i0, int64_t i1) {
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t plane = i / per_plane, p0 = i % per_plane * pixels, len = std::min(pixels, spatial_ - p0);
      float* p = y + (plane * spatial_ + p0) * group;
      const float* pb = b ? b + plane % blocks * group : nullptr;
      // With 20 channels and blocks of 16, the last block has 4 real channels. A full group would
      // also read the bias beyond its 20 values, and a sigmoid would turn the padding zeros into
      // 0.5.
      if (layout_ == blocked && plane % blocks == blocks - 1 && channels_ % block_) {
        // The last block holds padding channels, which must stay zero: per pixel, the real ones.
        const int64_t real = channels_ % block_;
        for (int64_t q = 0; q < len; ++q) finish(p + q * group, real, pb, real);
      } else {
        finish(p, len * group, pb, group);
      }
    }
  });
}

}  // namespace nn::detail
