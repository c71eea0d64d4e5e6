// Shared by AveragePool and MaxPool: 2-D pooling on oneDNN.
#pragma once

#include "nn/ops/conv_common.hpp"
#include "nn/ops/dnnl_util.hpp"

namespace nn::detail {

// Plans 2-D pooling once and runs it many times. compile_pool works out the output size and
// padding, lets oneDNN choose an implementation and layout, and stores the primitive with its
// descriptors in a PoolKernel. Its run method only wraps the caller's buffers in those
// descriptors, so they must match the layouts agreed at compile time. pool_def builds the operator
// definition around a compile function that picks max or average.
class PoolKernel final : public Kernel {
 public:
  dnnl::pooling_v2_forward prim;
  dnnl::memory::desc src, dst, scratch;

  // oneDNN memory handles are not const, hence the cast; pooling only reads its source.
  void run(RunCtx& ctx, const void* const* in, void* const* out) const override {
    execute(ctx, prim, scratch,
            {{DNNL_ARG_SRC, dnnl::memory(src, cpu_engine(), const_cast<void*>(in[0]))},
             {DNNL_ARG_DST, dnnl::memory(dst, cpu_engine(), out[0])}});
  }
};

inline CompileResult compile_pool(CompileCtx& c, bool max) {
  const TensorInfo& x = c.in[0];
  if (x.type != DType::f32 || x.shape.size() != 4) return Err(c.err("only 2-D pooling of float input is supported"));
  if (!c.node.has("kernel_shape")) return Err(c.err("needs kernel_shape"));
  auto win = read_window(c, x.shape, 2, {}, false);
  if (!win) return Err(win.error());
  const bool ceil = c.node.attr_i("ceil_mode", 0) != 0;
  const bool include_pad = c.node.attr_i("count_include_pad", 0) != 0;
  Shape out{x.shape[0], x.shape[1], 0, 0};
  for (size_t k = 0; k < 2; ++k) {
    const int64_t span = (win->kernel[k] - 1) * win->dilations[k] + 1;
    const int64_t len = x.shape[2 + k] + win->pad_begin[k] + win->pad_end[k] - span;
    // Tested before dividing, since integer division rounds toward zero and -1 / 2 + 1 would still
    // count one window.
    if (len < 0) return Err(c.err("the window is larger than the padded input"));
    // With length 6, kernel 3, stride 2 and no padding, len is 3: rounding down gives 2 windows,
    // rounding up gives 3, and the third then needs an end padding of 1.
    int64_t o = (ceil ? (len + win->strides[k] - 1) : len) / win->strides[k] + 1;
    // A last window that would start inside the end padding is dropped.
    if (ceil && (o - 1) * win->strides[k] >= x.shape[2 + k] + win->pad_begin[k]) --o;
    out[2 + k] = o;
    // oneDNN wants the right padding that makes the last window fit.
    win->pad_end[k] = (o - 1) * win->strides[k] + span - x.shape[2 + k] - win->pad_begin[k];
    // Rounding down can leave input unread, which makes the value negative: in the same example 2
    // windows give 2 + 3 - 6 = -1.
    if (win->pad_end[k] < 0) win->pad_end[k] = 0;
  }
  c.out[0].type = DType::f32;
  c.out[0].shape = out;
  if (numel(out) == 0) return make_kernel([](RunCtx&, const void* const*, void* const*) {});
  auto k = std::make_unique<PoolKernel>();
  // A blocked input is pooled as it is, into the same layout: a round trip through the plain
  // layout cost more than the pooling (and oneDNN pools plain tensors with a simple loop).
  k->src = x.blocked() ? x.md : plain_desc(x.shape);
  k->dst = x.blocked() ? dnnl::memory::desc(dnnl::memory::dims(out.begin(), out.end()), dnnl::memory::data_type::f32,
                                            dnnl::memory::format_tag::any)
                       : plain_desc(out);
  const auto alg = max ? dnnl::algorithm::pooling_max
                       : (include_pad ? dnnl::algorithm::pooling_avg_include_padding
                                      : dnnl::algorithm::pooling_avg_exclude_padding);
  const DnnlWindow dw = dnnl_window(*win);
  try {
    dnnl::pooling_v2_forward::desc desc(dnnl::prop_kind::forward_inference, alg, k->src, k->dst, dw.strides, dw.kernel,
                                        dw.dilations, dw.pad_begin, dw.pad_end);
    dnnl::pooling_v2_forward::primitive_desc pd(desc, make_attr({}), cpu_engine());
    // No kernel is returned here, only the request for plain input. A plain input keeps even a
    // reference implementation.
    if (x.blocked() && is_reference(pd)) {
      c.need_plain = true;
      return nullptr;
    }
    // For blocked input the layout was left open as "any", so the one oneDNN chose must be read
    // back before run can describe the output buffer.
    k->dst = pd.dst_desc();
    if (k->dst != plain_desc(out)) c.out[0].md = k->dst;
    k->prim = dnnl::pooling_v2_forward(pd);
    k->scratch = pd.scratchpad_desc();
  } catch (const dnnl::error& e) {
    return Err(c.err(std::string("oneDNN: ") + e.what()));
  }
  return k;
}

inline OpDef pool_def(const char* name, CompileFn fn) {
  OpDef d;
  d.name = name;
  d.attrs = {{"kernel_shape", AttrKind::ints}, {"strides", AttrKind::ints}, {"pads", AttrKind::ints},
             {"dilations", AttrKind::ints},    {"auto_pad", AttrKind::s},     {"ceil_mode", AttrKind::i},
             {"count_include_pad", AttrKind::i}};
  d.compile = fn;
  d.layout_aware = true;
  return d;
}

}  // namespace nn::detail
