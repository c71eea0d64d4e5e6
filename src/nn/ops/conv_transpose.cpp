// ConvTranspose (2-D) on oneDNN's deconvolution, with fused bias and activations.
#include "nn/ops/conv_common.hpp"
#include "nn/ops/conv_transpose_tiles.hpp"
#include "nn/ops/dnnl_util.hpp"
#include "nn/ops/ops.hpp"
#include "nn/scratch.hpp"

#include <optional>

namespace nn::detail {

namespace {

// Checks a 2-D transposed convolution, works out its output size and chooses what computes it.
// tiled_conv_transpose gets the first try; when it declines, a blocked input ends the compile with
// need_plain set, and a plain one goes to a DeconvKernel around oneDNN's primitive. Bias and
// activations go either into finish, which run applies to the output after the primitive, or into
// the primitive itself, not both. The kernel's layouts must be taken from the primitive descriptor
// after that choice.
class DeconvKernel final : public Kernel {
 public:
  dnnl::deconvolution_forward prim;
  dnnl::memory::desc src, dst, scratch;
  dnnl::memory weights, bias;
  // True only when the primitive itself adds the bias; it stays false with finish, which then
  // holds the bias.
  bool has_bias = false;
  // A plain input the primitive wants blocked is converted first.
  std::optional<dnnl::reorder> to_src;
  dnnl::memory::desc given;
  // Bias and activations in a pass of our own after the primitive, when they are not in it.
  std::optional<BiasPostOps> finish;

  void run(RunCtx& ctx, const void* const* in, void* const* out) const override {
    dnnl::memory s;
    if (to_src) {
      // The buffer belongs to the calling thread, so runs of this const kernel on different
      // threads do not convert into the same memory.
      thread_local ScratchBuffer buf;
      s = dnnl::memory(src, cpu_engine(), buf.get(src.get_size()));
      dnnl::memory g(given, cpu_engine(), const_cast<void*>(in[0]));
      to_src->execute(*ctx.stream, g, s);
    } else {
      s = dnnl::memory(src, cpu_engine(), const_cast<void*>(in[0]));
    }
    std::unordered_map<int, dnnl::memory> args{
        {DNNL_ARG_SRC, s},
        {DNNL_ARG_WEIGHTS, weights},
        {DNNL_ARG_DST, dnnl::memory(dst, cpu_engine(), out[0])}};
    if (has_bias) args.emplace(DNNL_ARG_BIAS, bias);
    execute(ctx, prim, scratch, std::move(args));
    if (finish) {
      // finish rewrites the output in place, so the primitive must have completed first; a stream
      // may still be working when execute returns.
      ctx.stream->wait();
      finish->run(static_cast<float*>(out[0]));
    }
  }
};

}  // namespace

static CompileResult compile_conv_transpose(CompileCtx& c) {
  const TensorInfo& x = c.in[0];
  const TensorInfo& w = c.in[1];
  const TensorInfo& b = c.input(2);
  if (x.type != DType::f32 || w.type != DType::f32) return Err(c.err("needs float input and weights"));
  if (x.shape.size() != 4 || w.shape.size() != 4) return Err(c.err("only 2-D transposed convolution is supported"));
  if (!w.constant) return Err(c.err("weights must be constant"));
  if (b.present && (!b.constant || b.type != DType::f32)) return Err(c.err("bias must be a float constant"));
  const int64_t group = c.node.attr_i("group", 1);
  const int64_t n = x.shape[0], ch = x.shape[1];
  if (group < 1 || ch % group || w.shape[0] != ch) return Err(c.err("weights " + shape_str(w.shape) + " do not fit input " + shape_str(x.shape)));
  // The weights count output channels per group: with group 2 and weights [8, 3, kh, kw] the
  // output has 6.
  const int64_t m = w.shape[1] * group;
  if (b.present && b.count() != m) return Err(c.err("bias must have one value per output channel"));
  auto win = read_window(c, x.shape, 2, {w.shape[2], w.shape[3]}, true);
  if (!win) return Err(win.error());
  if (win->kernel[0] != w.shape[2] || win->kernel[1] != w.shape[3]) return Err(c.err("kernel_shape does not match the weights"));
  auto opad = c.node.attr_ints("output_padding", {0, 0});
  if (opad.size() != 2) return Err(c.err("output_padding does not fit"));
  Shape out{n, m, 0, 0};
  auto osh = c.node.attr_ints("output_shape");
  for (size_t k = 0; k < 2; ++k) {
    const int64_t span = (win->kernel[k] - 1) * win->dilations[k] + 1;
    if (osh.size() >= 2) {
      // Taking the last two entries accepts both a full four-entry shape and one with only height
      // and width.
      out[2 + k] = osh[osh.size() - 2 + k];
      // A given output_shape replaces the pads. Input 4, stride 2, kernel 3 and a wanted size of 8
      // give total = 6 + 0 + 3 - 8 = 1, so begin 0 and end 1. A size too large gives a negative
      // total; as -1 / 2 is 0 here, only the end pad shows it, and so the check below looks at
      // both.
      const int64_t total = win->strides[k] * (x.shape[2 + k] - 1) + opad[k] + span - out[2 + k];
      win->pad_begin[k] = total / 2;  // as SAME_UPPER
      win->pad_end[k] = total - total / 2;
    } else {
      // The inverse of a convolution's size: input 4, stride 2, kernel 3, pads 1 and 1,
      // output_padding 1 give 6 + 1 + 3 - 1 - 1 = 8.
      out[2 + k] = win->strides[k] * (x.shape[2 + k] - 1) + opad[k] + span - win->pad_begin[k] - win->pad_end[k];
    }
    if (out[2 + k] <= 0 || win->pad_begin[k] < 0 || win->pad_end[k] < 0) return Err(c.err("bad output size"));
  }
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  c.flops = 2.0 * static_cast<double>(x.count()) * static_cast<double>(w.count() / ch);
  if (numel(out) == 0) return make_kernel([](RunCtx&, const void* const*, void* const*) {});
  // The window already holds the pads derived from output_shape, so a node with that attribute can
  // qualify when they come out as zero.
  if (auto tiled = tiled_conv_transpose(c, *win, out)) return tiled;
  // oneDNN 2.6 has only a reference deconvolution for channels-last input: take plain input.
  if (x.blocked()) {
    c.need_plain = true;
    return nullptr;
  }

  using md = dnnl::memory::desc;
  using tag = dnnl::memory::format_tag;
  const auto f32 = dnnl::memory::data_type::f32;
  auto k = std::make_unique<DeconvKernel>();
  // Blocked layouts as oneDNN prefers them, except for outputs with very few channels.
  const md src_want = x.blocked() ? x.md : md(dnnl::memory::dims(x.shape.begin(), x.shape.end()), f32, tag::any);
  const md dst_want = m < 8 ? plain_desc(out) : md(dnnl::memory::dims(out.begin(), out.end()), f32, tag::any);
  // The file stores [in, out/group, kh, kw].
  dnnl::memory::dims wd;
  tag wtag;
  if (group == 1) {
    // The dimensions go output channels first, as oneDNN names them, while iohw says that the
    // input channel is outermost in memory. The pair describes the stored order, so nothing is
    // transposed by hand.
    wd = {m, ch, w.shape[2], w.shape[3]};
    wtag = tag::iohw;
  } else {
    // Group 2 with 8 input and 6 output channels gives {2, 3, 4, kh, kw}.
    wd = {group, m / group, ch / group, w.shape[2], w.shape[3]};
    wtag = tag::giohw;
  }
  md w_any(wd, f32, tag::any), w_plain(wd, f32, wtag);
  md b_md({m}, f32, tag::x);
  const DnnlWindow dw = dnnl_window(*win);
  try {
    // oneDNN 2.6's deconvolution applies a bias or post-ops in a slow pass of its own (for the
    // detector's head 4 and 30 times the time of the deconvolution): both are done after it in
    // one pass where the output layout allows.
    auto make_pd = [&](bool with_extras) {
      auto desc = b.present && with_extras
                      ? dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                          dnnl::algorithm::deconvolution_direct, src_want, w_any, b_md,
                                                          dst_want, dw.strides, dw.dilations, dw.pad_begin, dw.pad_end)
                      : dnnl::deconvolution_forward::desc(dnnl::prop_kind::forward_inference,
                                                          dnnl::algorithm::deconvolution_direct, src_want, w_any,
                                                          dst_want, dw.strides, dw.dilations, dw.pad_begin, dw.pad_end);
      return dnnl::deconvolution_forward::primitive_desc(
          desc, make_attr(with_extras ? c.node.post : std::vector<PostOp>{}), cpu_engine());
    };
    auto pd = make_pd(false);
    if (b.present || !c.node.post.empty()) {
      BiasPostOps f;
      // prepare needs the output layout oneDNN chose, so the bare descriptor has to exist first.
      // If it refuses that layout, the descriptor is made again with bias and activations inside
      // and may pick other layouts, which is why nothing is copied from pd before this point.
      if (f.prepare(pd.dst_desc(), out, b.present ? b.constant->f.data() : nullptr, c.node.post)) k->finish = std::move(f);
      else pd = make_pd(true);
    }
    k->prim = dnnl::deconvolution_forward(pd);
    k->scratch = pd.scratchpad_desc();
    k->src = pd.src_desc();
    k->dst = pd.dst_desc();
    if (!x.blocked() && k->src != plain_desc(x.shape)) {
      k->given = plain_desc(x.shape);
      k->to_src = dnnl::reorder(dnnl::reorder::primitive_desc(cpu_engine(), k->given, cpu_engine(), k->src));
    }
    // The output's md is set only for a layout other than plain.
    if (k->dst != plain_desc(out)) c.out[0].md = k->dst;
    k->weights = c.weights->get(w.constant, w_plain, w.constant->f.data(), pd.weights_desc());
    if (b.present && !k->finish) {
      k->has_bias = true;
      // This wraps the constant's own values without copying, so they must outlive the kernel. The
      // cast only satisfies the constructor: a bias argument is read, not written.
      k->bias = dnnl::memory(b_md, cpu_engine(), const_cast<float*>(b.constant->f.data()));
    }
  } catch (const dnnl::error& e) {
    return Err(c.err(std::string("oneDNN: ") + e.what()));
  }
  return k;
}

OpDef op_conv_transpose() {
  OpDef d;
  d.name = "ConvTranspose";
  d.min_inputs = 2;
  d.max_inputs = 3;
  d.attrs = {{"group", AttrKind::i},        {"kernel_shape", AttrKind::ints}, {"strides", AttrKind::ints},
             {"dilations", AttrKind::ints}, {"pads", AttrKind::ints},         {"auto_pad", AttrKind::s},
             {"output_padding", AttrKind::ints}, {"output_shape", AttrKind::ints}};
  d.compile = compile_conv_transpose;
  d.layout_aware = true;  // the tiled kernel reads any layout; the other one asks for plain input
  return d;
}

}  // namespace nn::detail
