// Conv (2-D, grouped and depthwise) on oneDNN, with fused activations.
#include "nn/ops/conv_common.hpp"
#include "nn/ops/conv_winograd.hpp"
#include "nn/ops/dnnl_util.hpp"
#include "nn/ops/ops.hpp"
#include "nn/scratch.hpp"

#include <optional>

namespace nn::detail {

namespace {

// Below this many floating-point operations a convolution runs on one thread.
constexpr double kSerialFlops = 1e6;

class ConvKernel final : public Kernel {
 public:
  dnnl::convolution_forward prim;
  dnnl::memory::desc src, dst, scratch;
  dnnl::memory weights, bias;
  bool has_bias = false;
  // A plain input the primitive wants blocked is converted first.
  std::optional<dnnl::reorder> to_src;
  dnnl::memory::desc given;
  // The primitive may cover one image of the batch and run once per image.
  int64_t images = 1;
  bool serial = false;  // small enough to run on the calling thread alone
  size_t src_step = 0, given_step = 0, dst_step = 0;  // bytes per primitive call

  void run(RunCtx& ctx, const void* const* in, void* const* out) const override {
    const char* x = static_cast<const char*>(in[0]);
    char* y = static_cast<char*>(out[0]);
    const int threads = thread_count();
    if (images > 1 && threads > 1 && images >= threads && !serial) {
      // Enough images to keep every core busy: one image per thread at a time, each call on
      // one thread (oneDNN runs its own split sequentially inside a parallel region).
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
      for (int64_t i = 0; i < images; ++i) {
        thread_local dnnl::stream stream(cpu_engine());
        RunCtx local{&stream};
        run_image(local, x, y, i);
        stream.wait();
      }
      return;
    }
    // Some implementations (gemm-based ones) ask for the thread count when they run.
    const OneThreadScope one_thread(serial);
    for (int64_t i = 0; i < images; ++i) run_image(ctx, x, y, i);
  }

 private:
  void run_image(RunCtx& ctx, const char* x, char* y, int64_t i) const {
    {
      dnnl::memory s;
      if (to_src) {
        thread_local ScratchBuffer buf;
        s = dnnl::memory(src, cpu_engine(), buf.get(src.get_size()));
        dnnl::memory g(given, cpu_engine(), const_cast<char*>(x + i * given_step));
        to_src->execute(*ctx.stream, g, s);
      } else {
        s = dnnl::memory(src, cpu_engine(), const_cast<char*>(x + i * src_step));
      }
      std::unordered_map<int, dnnl::memory> args{
          {DNNL_ARG_SRC, s}, {DNNL_ARG_WEIGHTS, weights}, {DNNL_ARG_DST, dnnl::memory(dst, cpu_engine(), y + i * dst_step)}};
      if (has_bias) args.emplace(DNNL_ARG_BIAS, bias);
      execute(ctx, prim, scratch, std::move(args));
    }
  }
};

}  // namespace

static CompileResult compile_conv(CompileCtx& c) {
  const TensorInfo& x = c.in[0];
  const TensorInfo& w = c.in[1];
  const TensorInfo& b = c.input(2);
  if (x.type != DType::f32 || w.type != DType::f32) return Err(c.err("needs float input and weights"));
  if (x.shape.size() != 4 || w.shape.size() != 4) return Err(c.err("only 2-D convolution is supported"));
  if (!w.constant) return Err(c.err("weights must be constant"));
  if (b.present && (!b.constant || b.type != DType::f32)) return Err(c.err("bias must be a float constant"));
  const int64_t group = c.node.attr_i("group", 1);
  const int64_t n = x.shape[0], ch = x.shape[1], m = w.shape[0];
  if (group < 1 || ch % group || m % group || w.shape[1] != ch / group)
    return Err(c.err("weights " + shape_str(w.shape) + " do not fit input " + shape_str(x.shape) + " with group " +
                     std::to_string(group)));
  if (b.present && b.count() != m) return Err(c.err("bias must have one value per output channel"));
  auto win = read_window(c, x.shape, 2, {w.shape[2], w.shape[3]}, false);
  if (!win) return Err(win.error());
  if (win->kernel[0] != w.shape[2] || win->kernel[1] != w.shape[3]) return Err(c.err("kernel_shape does not match the weights"));
  Shape out{n, m, 0, 0};
  for (size_t k = 0; k < 2; ++k) {
    const int64_t span = (win->kernel[k] - 1) * win->dilations[k] + 1;
    const int64_t len = x.shape[2 + k] + win->pad_begin[k] + win->pad_end[k] - span;
    if (len < 0) return Err(c.err("the kernel is larger than the padded input"));
    out[2 + k] = len / win->strides[k] + 1;
  }
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  c.flops = 2.0 * static_cast<double>(numel(out)) * static_cast<double>(w.count() / m);
  if (numel(out) == 0) return make_kernel([](RunCtx&, const void* const*, void* const*) {});
  if (auto k = winograd_conv(c, *win, group, out)) return k;

  using md = dnnl::memory::desc;
  using tag = dnnl::memory::format_tag;
  const auto f32 = dnnl::memory::data_type::f32;
  dnnl::memory::dims wd;
  tag wtag;
  if (group == 1) {
    wd = {m, ch, w.shape[2], w.shape[3]};
    wtag = tag::oihw;
  } else {
    wd = {group, m / group, ch / group, w.shape[2], w.shape[3]};
    wtag = tag::goihw;
  }
  md w_any(wd, f32, tag::any), w_plain(wd, f32, wtag);
  md b_md({m}, f32, tag::x);
  const DnnlWindow dw = dnnl_window(*win);
  auto dims_of = [](const Shape& s) { return dnnl::memory::dims(s.begin(), s.end()); };
  const size_t x_bytes = x.blocked() ? x.md.get_size() : static_cast<size_t>(x.count()) * 4;
  // A convolution of a few thousand multiply-adds (squeeze-and-excitation on pooled values)
  // takes microseconds on one core; on several threads it cost a parallel region each run, and
  // a wake-up of the sleeping threads that can take longer than the work. Its primitive is
  // made for one thread, which oneDNN then runs on the calling thread.
  const bool serial = c.flops < kSerialFlops && thread_count() > 1;
  const OneThreadScope one_thread(serial);
  // On one thread, one image per call: plans for other batch sizes then find the primitives in
  // oneDNN's cache. On several threads a whole batch per call spreads better over the cores.
  const bool per_image = n > 1 && !serial;
  for (int64_t per : per_image ? std::vector<int64_t>{1, n} : std::vector<int64_t>{n}) {
    auto k = std::make_unique<ConvKernel>();
    Shape x1 = x.shape, o1 = out;
    x1[0] = o1[0] = per;
    // Blocked layouts as oneDNN prefers them, except for outputs with very few channels.
    md src_want = md(dims_of(x1), f32, tag::any);
    if (x.blocked()) src_want = per == n ? x.md : x.md.submemory_desc(dims_of(x1), {0, 0, 0, 0});
    const md dst_any(dims_of(o1), f32, tag::any);
    try {
      auto make_pd = [&](const md& dst_want) {
        auto desc = b.present ? dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                                dnnl::algorithm::convolution_direct, src_want, w_any,
                                                                b_md, dst_want, dw.strides, dw.dilations, dw.pad_begin, dw.pad_end)
                              : dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                                dnnl::algorithm::convolution_direct, src_want, w_any,
                                                                dst_want, dw.strides, dw.dilations, dw.pad_begin, dw.pad_end);
        return dnnl::convolution_forward::primitive_desc(desc, make_attr(c.node.post), cpu_engine());
      };
      auto pd = make_pd(m < 8 ? plain_desc(o1) : dst_any);
      // oneDNN 2.6 has no AVX2 kernel from 8-channel blocks to a plain output of a few channels
      // (the text detector's last 3x3 convolution, 16 -> 1 channel: 320 ms in its reference loop,
      // 3 ms blocked with the channels padded to 8): there the output is blocked too.
      if (m < 8 && is_reference(pd)) {
        auto blocked = make_pd(dst_any);
        if (!is_reference(blocked)) pd = blocked;
      }
      // oneDNN 2.6's brgemm kernel is slow for a spatial kernel with an output channel count
      // that is not a multiple of 16 (3x3, 96 -> 24 channels: 60-80 GFLOP/s on one core where
      // its direct AVX-512 kernel gives 120): that one is taken when it keeps the layouts.
      if (group == 1 && w.shape[2] * w.shape[3] > 1 && m % 16 && ch >= 16 &&
          std::string(pd.impl_info_str()).starts_with("brgconv:")) {
        const md src0 = pd.src_desc(), dst0 = pd.dst_desc();
        auto fixed = b.present ? dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                                 dnnl::algorithm::convolution_direct, src0, w_any, b_md,
                                                                 dst0, dw.strides, dw.dilations, dw.pad_begin, dw.pad_end)
                               : dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                                 dnnl::algorithm::convolution_direct, src0, w_any,
                                                                 dst0, dw.strides, dw.dilations, dw.pad_begin, dw.pad_end);
        dnnl::convolution_forward::primitive_desc alt(fixed, make_attr(c.node.post), cpu_engine());
        bool found = false;
        do found = std::string(alt.impl_info_str()) == "jit:avx512_core";
        while (!found && alt.next_impl());
        if (found) pd = alt;
      }
      // oneDNN 2.6's brgemm depthwise kernel loses post-ops of chains longer than two (which
      // the optimiser does not make).
      while (c.node.post.size() > 2 && std::string(pd.impl_info_str()).find("brdgmm") != std::string::npos)
        if (!pd.next_impl()) break;
      k->src = pd.src_desc();
      k->dst = pd.dst_desc();
      // The layout of the whole batch's output, in the primitive's per-call layout.
      md full;
      if (per == n) {
        full = k->dst;
      } else {
        for (tag t : {tag::acdb, tag::abcd, tag::aBcd16b, tag::aBcd8b})
          if (k->dst == md(dims_of(o1), f32, t)) full = md(dims_of(out), f32, t);
        if (full.is_zero()) continue;  // a layout we cannot extend over the batch
      }
      k->prim = dnnl::convolution_forward(pd);
      k->scratch = pd.scratchpad_desc();
      k->images = n / per;
      k->serial = serial;
      k->src_step = x_bytes / static_cast<size_t>(k->images);
      k->given_step = static_cast<size_t>(x.count()) * 4 / static_cast<size_t>(k->images);
      k->dst_step = full.get_size() / static_cast<size_t>(k->images);
      if (!x.blocked() && k->src != plain_desc(x1)) {
        k->given = plain_desc(x1);
        k->to_src = dnnl::reorder(dnnl::reorder::primitive_desc(cpu_engine(), k->given, cpu_engine(), k->src));
      }
      if (full != plain_desc(out)) c.out[0].md = full;
      k->weights = c.weights->get(w.constant, w_plain, w.constant->f.data(), pd.weights_desc());
      if (b.present) {
        k->has_bias = true;
        k->bias = dnnl::memory(b_md, cpu_engine(), const_cast<float*>(b.constant->f.data()));
      }
      return k;
    } catch (const dnnl::error& e) {
      return Err(c.err(std::string("oneDNN: ") + e.what()));
    }
  }
  return Err(c.err("no convolution for these shapes"));
}

OpDef op_conv() {
  OpDef d;
  d.name = "Conv";
  d.min_inputs = 2;
  d.max_inputs = 3;
  d.attrs = {{"group", AttrKind::i},          {"kernel_shape", AttrKind::ints}, {"strides", AttrKind::ints},
             {"dilations", AttrKind::ints},   {"pads", AttrKind::ints},         {"auto_pad", AttrKind::s}};
  d.layout_aware = true;
  d.compile = compile_conv;
  return d;
}

}  // namespace nn::detail
